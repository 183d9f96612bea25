% The gateway: argument checks, texts, copies of the scenario structs and the 32 outputs.
1;
function expect_error(call, text)
  try
    call();
  catch err
    msg = err.message;
    if numel(msg) < numel(text) || !strcmp(msg(end-numel(text)+1:end), text)
      error('expected error "%s", got "%s"', text, msg);
    end
    return;
  end
  error('expected error "%s", got none', text);
end

function out = call_mex(nout, varargin)
  out = cell(1, nout);
  [out{:}] = tessioMex(varargin{:});
end

function s = make_struct(nfields, nelements)
  s = struct();
  for k = 1:nfields
    s.(sprintf('f%02d', k)) = 0;
  end
  if nelements != 1
    s = repmat(s, 1, nelements);
  end
end

function s = make_stations(n)
  s = make_struct(65, 1);
  s.f64 = 'station';
  s.f65 = '';
  s = repmat(s, 1, n);
end

% Counts, in the order they are checked.
expect_error(@() call_mex(32, '-v', '-v', '-v', '-v', '-v', '-v', '-v', '-v', '-v', '-v', ...
    '-v', '-v', '-v', '-v', '-v', '-v', '-v', '-v', '-v', 5), 'Too many input arguments');
expect_error(@() call_mex(32), 'No input arguments');
expect_error(@() call_mex(31, '-v'), 'Incorrect number of output arguments');
expect_error(@() call_mex(33, '-v'), 'Incorrect number of output arguments');

% Inputs.
expect_error(@() call_mex(32, 5), 'tessio input parameters must be strings');
expect_error(@() call_mex(32, '-v', 5), 'tessio input parameters must be strings');
expect_error(@() call_mex(32, ''), 'tessio input must be a row vector');
expect_error(@() call_mex(32, ['-v'; '-h']), 'tessio input must be a row vector');
expect_error(@() call_mex(32, struct()), 'ERROR: Passing structure with zero fields');
expect_error(@() call_mex(32, make_struct(10, 0)), 'ERROR: Passing structure with zero elements');
expect_error(@() call_mex(32, make_struct(11, 1)), 'Sim Position structure field size mismatch');
expect_error(@() call_mex(32, make_struct(10, 1), make_struct(36, 1)), ...
    'Sim Control structure field size mismatch');
control = make_struct(37, 1);
control.f37 = 'orbits';
expect_error(@() call_mex(32, make_struct(10, 1), repmat(control, 1, 2)), ...
    'Sim Control structure elements zero or > 1');
expect_error(@() call_mex(32, make_struct(10, 1), control, make_struct(64, 1)), ...
    'Sim Station structure field size mismatch');
bad = control; bad.f37 = 7;
expect_error(@() call_mex(32, make_struct(10, 1), bad), 'Sim control structure field is not string');
bad = control; bad.f37 = ['ab'; 'cd'];
expect_error(@() call_mex(32, make_struct(10, 1), bad), ...
    'Sim control structure field is not row vector');
% A matrix field far beyond its room is not copied (the run refuses it by name); the call goes on.
bad = control; bad.f28 = ones(30, 30);
out = call_mex(32, make_struct(10, 1), bad);
assert(numel(out) == 32);
expect_error(@() call_mex(32, make_struct(10, 1), control, make_stations(1), make_struct(3, 1)), ...
    'ERROR: Passing more than three structures');

% The 274-entry table: 16 strings + 3 arrays + 1 control string + 2 per station.
opts = repmat({'-v'}, 1, 16);
out = call_mex(32, opts{:}, make_struct(10, 3), control, make_stations(126));
expect_error(@() call_mex(32, opts{:}, make_struct(10, 3), control, make_stations(127)), ...
    'Sim calloc pointer array exceeded');

% Strings and structs interleaved; structs only with no option string: interactive mode,
% which ends at once here because the input has ended.
out = call_mex(32, make_struct(10, 2), '-v', control);
assert(numel(out) == 32);

% 32 empty double outputs, and the texts.
text = evalc('out = call_mex(32, ''-v'');');
for k = 1:32
  assert(isa(out{k}, 'double') && isempty(out{k}) && all(size(out{k}) == [0 0]));
end
assert(!isempty(strfind(text, sprintf('\nKORVATH Tessio dll (tessioMex.dll):\nVersion 4.26-beta  12/18/08'))));
assert(!isempty(strfind(text, sprintf('This dll is called from Halvo.exe and dravel.exe\n'))));
text = evalc('call_mex(32, ''-h'', ''-v'');');
assert(strncmp(text, sprintf('tessio comamnd line options:\n-h  : Display command line options\n'), 57));
assert(!isempty(strfind(text, sprintf('-z  : Morlex simulation using defined scenario\n\n-v  : Display Tessio version and exit\n\n'))));
assert(isempty(strfind(text, 'KORVATH')), '-h ends the parse');
text = evalc('call_mex(32, ''-H'');');
assert(strncmp(text, 'tessio comamnd line options:', 28));
disp('gateway ok');
