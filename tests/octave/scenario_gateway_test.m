% The scenario structs of examples/make_scenario.m: fields in the order the library reads them,
% and accepted by the gateway with "-z".
1;

function out = call_mex(varargin)
  out = cell(1, 32);
  [out{:}] = tessioMex(varargin{:});
end

[positions, control, stations] = make_scenario(3, 2);
assert(size(positions), [1 2]);
assert(size(stations), [1 3]);
p = fieldnames(positions);
c = fieldnames(control);
s = fieldnames(stations);
assert([numel(p) numel(c) numel(s)], [10 37 65]);

% Field numbers the library reads by place.
expected = {p, 1, 'timeOfWeek'; p, 3, 'x'; p, 8, 'height'; ...
            c, 1, 'sampleRate'; c, 9, 'obstructionCount'; c, 10, 'slipWindowCount'; ...
            c, 14, 'outputMode'; c, 26, 'randomSeed'; c, 27, 'l2PhaseNoiseCorrelation'; ...
            c, 28, 'l1AltCode'; c, 34, 'excludeSystem5'; c, 35, 'obstructionWindows'; ...
            c, 36, 'slipWindows'; c, 37, 'orbitPath'; ...
            s, 7, 'antennaNumber'; s, 10, 'streamPort'; s, 16, 'whiteSigma0L1Code'; ...
            s, 19, 'whiteSigma0L1Phase'; s, 33, 'whiteElevationKneeL5Phase'; ...
            s, 34, 'gmSigma0L1Code'; s, 57, 'gmElevationKneeL5Phase'; ...
            s, 58, 'outageProbability'; s, 63, 'cn0OffsetL5'; s, 64, 'outputFileName'};
for k = 1:rows(expected)
  names = expected{k, 1};
  assert(names{expected{k, 2}}, expected{k, 3});
end

% Numeric fields are real doubles; the matrix fields fill the control's 839 doubles exactly.
matrix = 0;
for k = 1:36
  value = control.(c{k});
  assert(isa(value, 'double') && isreal(value), c{k});
  if k >= 28
    matrix += numel(value);
  else
    assert(isscalar(value), c{k});
  end
end
assert(matrix, 839);
assert(size(control.obstructionWindows), [3 32]);
assert(size(control.slipWindows), [16 32]);
assert(ischar(control.orbitPath) && ischar(stations(1).outputFileName));
assert(control.sampleRate > 0 && control.elevationMask >= 0);

% The gateway takes them; the worker then loads the survey (there is none here).
text = evalc('call_mex(''-z'', positions, control, stations);');
assert(!isempty(strfind(text, 'Tessio ini file Tessio.ini or survey.dat not found')), text);
[positions, control, stations] = make_scenario(50, 1);
stations(50).outputFileName = 'rover.dat';
control.orbitPath = 'orbits';
text = evalc('call_mex(positions, control, stations, ''-z'');');
assert(!isempty(strfind(text, 'Tessio ini file Tessio.ini or survey.dat not found')), text);
% Their order among the arguments is what names them.
try
  call_mex('-z', control, positions, stations);
  error('structs in the wrong order accepted');
catch err
  assert(!isempty(strfind(err.message, 'Sim Position structure field size mismatch')), err.message);
end

% Scalar fields read as their value whatever their class, an empty one as 0: the run with
% logical, integer, single and empty fields writes the same bytes as the run with doubles.
[positions, control, stations] = two_station_scenario(5);
control.ionosphereOff = 1;
control.randomSeed = 7;
control.fixedCn0L1 = 0;
stations(1).antennaNumber = 0;
text = evalc('call_mex(''-z'', positions, control, stations);');
assert(isempty(strfind(text, 'refused')), text);
doubles = {fileread('base.dat'), fileread('rover.dat')};
delete('base.dat'); delete('rover.dat');
control.ionosphereOff = true;
control.randomSeed = int16(7);
control.fixedCn0L1 = [];
control.troposphereOff = single(0);
control.excludeGps = [];  % an empty matrix field reads as zeros
stations(1).antennaNumber = uint8(0);
text = evalc('call_mex(''-z'', positions, control, stations);');
assert(isempty(strfind(text, 'refused')), text);
assert(strcmp(fileread('base.dat'), doubles{1}) && strcmp(fileread('rover.dat'), doubles{2}));
delete('base.dat'); delete('rover.dat');

% Sparse and complex arrays are refused with one line naming the field, and nothing is written.
refusals = {'obstructionWindows', sparse(zeros(3, 32)), 'field 35 (obstructionWindows) must not be sparse';
            'slipWindows', complex(zeros(16, 32)), 'field 36 (slipWindows) must be real';
            'sampleRate', sparse(1), 'field 1 must not be sparse'};
for k = 1:rows(refusals)
  bad = control;
  bad.(refusals{k, 1}) = refusals{k, 2};
  text = evalc('call_mex(''-z'', positions, bad, stations);');
  assert(!isempty(strfind(text, ['Simulation scenario refused: Sim control structure ' refusals{k, 3}])), text);
  assert(!exist('base.dat', 'file'));
end
disp('scenario structs ok');
