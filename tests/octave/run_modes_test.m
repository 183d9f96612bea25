% Run modes seen from the host: "-i" moves the working directory for good, "-z" runs the
% worker thread whose console output reaches the command window through the calling thread.
1;
function out = call_mex(varargin)
  out = cell(1, 32);
  [out{:}] = tessioMex(varargin{:});
end

start = pwd();
mkdir('job');
fid = fopen(fullfile('job', 'params.dat'), 'w'); fprintf(fid, 'a.dat\nb.dat\n'); fclose(fid);
call_mex('-v', '-ijob/params.dat');
assert(strcmp(pwd(), fullfile(start, 'job')), 'the folder of the -i file is the working directory');
call_mex('-v');
assert(strcmp(pwd(), fullfile(start, 'job')), 'it stays so after the call');
cd(start);

% "-i" holds for later calls: they load its parameter file, whose a.dat is missing (and so is
% the a.j01 tried in its place). The worker's lines reach the command window too.
text = evalc('call_mex(''-z'')');
assert(!isempty(strfind(text, 'CANNOT OPEN SURVEY DATA FILE a.j01')), text);
text = evalc('call_mex(''-o2'')');
assert(!isempty(strfind(text, 'CANNOT OPEN SURVEY DATA FILE a.j01')), text);
assert(!isempty(strfind(text, 'DATA FILENAME ERROR : Could not locate Data files')), text);


% After a simulation call the host's run status is reset with int16(0), on the calling thread.
global statusCalls;
statusCalls = {};
function r = simGeneratorRunStatus(varargin)
  global statusCalls;
  statusCalls{end+1} = varargin;
  r = 0;
end
call_mex('-z');
assert(numel(statusCalls) == 1, 'one reset call');
assert(numel(statusCalls{1}) == 1 && isa(statusCalls{1}{1}, 'int16') && statusCalls{1}{1} == 0);
call_mex('-v');
assert(numel(statusCalls) == 1, 'no reset after a call without simulation');
disp('run status ok');
