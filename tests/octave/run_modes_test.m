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

text = evalc('call_mex(''-z'')');
assert(!isempty(strfind(text, 'Survey loading is not available in this build yet')), text);
text = evalc('call_mex(''-o2'')');
assert(!isempty(strfind(text, 'Survey loading is not available in this build yet')), text);
disp('run modes ok');
