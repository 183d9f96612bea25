% The host's run status stops a simulation: simGeneratorRunStatus answers 2 at its second
% question (epoch 50), so 50 epochs are written; a reset with int16(0) follows the run.
% Keys: simulate_stop_test.keys (for the menu call that loads the files).
build = getenv('TESSIO_BUILD_DIR');
assert(system(sprintf('"%s/make_constellation" constellation.dat 2300 345600', build)) == 0);
fid = fopen('survey.dat', 'w'); fprintf(fid, 'constellation.dat\n'); fclose(fid);

global statusCalls;
statusCalls = {};
function r = simGeneratorRunStatus(varargin)
  global statusCalls;
  statusCalls{end+1} = varargin;
  r = 0;
  if numel(statusCalls) == 2
    r = 2.5;  % truncated toward zero: 2, stop
  end
end

[positions, control, stations] = make_scenario(1, 1);
positions.timeOfWeek = 345660;
positions.x = 4487348.4; positions.y = 791240.7; positions.z = 4486983.7;
control.duration = 600;
control.outputMode = 1;
stations(1).latitude = 45; stations(1).longitude = 10; stations(1).height = 100;
stations(1).outputFileName = 'rover.dat';
out = cell(1, 32);
[out{:}] = tessioMex('-z', positions, control, stations);
assert(numel(statusCalls) == 3, 'two questions and the reset: %d', numel(statusCalls));
assert(isempty(statusCalls{1}) && isempty(statusCalls{2}));
assert(isa(statusCalls{3}{1}, 'int16') && statusCalls{3}{1} == 0);

fid = fopen('survey.dat', 'w'); fprintf(fid, 'rover.dat\nrover.dat\nNO_OUTPUT_FILE\n'); fclose(fid);
text = evalc('[out{:}] = tessioMex(''-e10'');');
assert(!isempty(strfind(text, 'Station 1 file name: rover.dat   Loaded 50 epochs')), text);
disp('simulation stop ok');
