% The diagnostics matrices and the information struct in the 32 outputs of a batch call, and the
% .qz file rows that hold the same values, from two small record files written here.
1;
function out = call_mex(varargin)
  out = cell(1, 32);
  [out{:}] = tessioMex(varargin{:});
end

% One record-file record: 0x74, length (header included) low and high byte, type, payload.
function bytes = record_frame(type, payload)
  n = numel(payload) + 4;
  bytes = [uint8(116), uint8(mod(n, 256)), uint8(floor(n / 256)), uint8(type), payload];
end

function b = le_double(v)
  b = typecast(double(v), 'uint8');
end

% An observation record of one epoch: time (ms), clock, count, then one block per satellite.
function bytes = record17(time_ms, clock, prns, elevations, base_phase)
  payload = [le_double(time_ms), le_double(clock), uint8(numel(prns))];
  for k = 1:numel(prns)
    p = prns(k);
    payload = [payload, uint8([p, hex2dec('50'), 0, 3]), typecast(uint16([elevations(k), 90 + p]), 'uint8')];
    snr = 40 + p; code = 2.0e7 + 1000 * p + time_ms / 1000; phase = base_phase + 100 * p;
    payload = [payload, le_double(snr), le_double(code), le_double(phase), le_double(0), le_double(0)];
  end
  bytes = record_frame(17, payload);
end

function write_station(name, times, base_phase)
  fid = fopen(name, 'wb');
  for t = times
    fwrite(fid, record17(t, 0.125, [3, 7, 12], [60, 35, 20], base_phase + t / 1000), 'uint8');
  end
  fclose(fid);
end

times = 345600000 + 1000 * (0:2);
write_station('base.dat', times, 1.0e6);
write_station('rover.dat', times, 2.0e6);
fid = fopen('survey.dat', 'w');
fprintf(fid, 'base.dat\nrover.dat\nNO_OUTPUT_FILE\n10.0\n-20.0\n5.0\n');
fclose(fid);

% Record data of the L1 lane: slot 28, one 339-row column per common epoch.
out = call_mex('-o16', '-f1', '-m');
m = out{28};
assert(isequal(size(m), [339, 3]), sprintf('%dx%d', rows(m), columns(m)));
assert(isequal(m(1, :), times / 1000), 'row 1 holds the epoch times');
assert(all(m(2, :) == 0.125), 'row 2 the receiver clock');
% Table index 7, the second block of six values: flags, elevation, azimuth, CNR, code, phase.
b = 3 + 6 * (7 - 1) + (1:6);
assert(m(b(4), 1) == 47 && m(b(5), 1) == 2.0e7 + 7000 + 345600, 'CNR and code of PRN 7');
assert(all(isnan(m(3 + 6 * (5 - 1) + (1:6), 1))), 'an index without a satellite is NaN');
for k = [1:27, 29:31]
  assert(isempty(out{k}) && isa(out{k}, 'double'), sprintf('slot %d stays empty', k));
end
info = out{32};
assert(isstruct(info) && isequal(fieldnames(info)', {'refSV', 'stn1FileName', 'stn2FileName', ...
       'antennaTypeBase', 'antennaTypeRover'}));
assert(info.refSV == 0 && strcmp(info.stn1FileName, 'base.dat') && strcmp(info.stn2FileName, 'rover.dat'));
assert(info.antennaTypeBase == 0 && info.antennaTypeRover == 0);

% The file: a twelve-line header, then one row per epoch holding the matrix column.
text = fileread('rec17DataL1.qz');
lines = strsplit(strtrim(text), "\n");
assert(numel(lines) == 15, sprintf('%d lines', numel(lines)));
assert(strcmp(lines{4}, "%'record 17 data'     'Diagnostic description'"), lines{4});
for c = 1:3
  v = sscanf(strrep(lines{12 + c}, '2.0e99', 'NaN'), '%f')';
  col = m(:, c)';
  col(1) = floor(col(1));
  assert(numel(v) == 339 && isequaln(isnan(v), isnan(col)), 'row %d as its column', c);
  assert(max(abs(v(!isnan(v)) - col(!isnan(col)))) < 1e-6, 'row %d values', c);
end

% Residuals without a station-1 position: the pass reports it once, the survey is released and
% the L2 lane of the batch neither runs nor waits for a key.
text = evalc('out = call_mex(''-o2'', ''-f3'');');
assert(numel(strfind(text, 'FATAL ERROR : No base position (Record 11)')) == 1, text);
assert(isempty(strfind(text, 'SURVEY DATA HAS NOT BEEN LOADED')), text);
assert(isempty(out{1}) && isempty(out{2}) && isempty(out{32}));

% With the stations' coordinates but without ephemerides no epoch has a usable pair: the
% matrices come back without columns.
fid = fopen('survey.dat', 'w');
fprintf(fid, 'base.dat\nrover.dat\nNO_OUTPUT_FILE\n10.0\n-20.0\n5.0\n');
fprintf(fid, '4198944.6 838617.0 4714450.6\n4198954.6 838597.0 4714455.6\n');
fclose(fid);
out = call_mex('-o2', '-f1');
assert(isequal(size(out{1}), [33, 0]) && isequal(size(out{12}), [33, 0]));
assert(isstruct(out{32}) && out{32}.refSV == 3, 'the highest satellite, PRN 3 at 60 degrees');
disp('diagnostics outputs ok');
