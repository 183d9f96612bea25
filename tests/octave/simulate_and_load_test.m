% Simulate a base and a rover into record files with "-z", then load them as a survey from the
% menu: the simulator's files read back through the survey loader. Keys:
% simulate_and_load_test.keys (for the menu call only; "-z" reads none).
build = getenv('TESSIO_BUILD_DIR');
addpath(fullfile(getenv('TESSIO_SOURCE_DIR'), 'examples'));
week = 2300;
start = 345600;
assert(system(sprintf('"%s/make_constellation" constellation.dat %d %d', build, week, start)) == 0);
fid = fopen('survey.dat', 'w'); fprintf(fid, 'constellation.dat\n'); fclose(fid);

% WGS-84 geodetic to Earth-fixed, written out here as an independent check of the library's.
function xyz = ecef(lat, lon, h)
  a = 6378137; e2 = 0.00669437999014;
  n = a / sqrt(1 - e2 * sind(lat)^2);
  xyz = [(n + h) * cosd(lat) * cosd(lon), (n + h) * cosd(lat) * sind(lon), (n * (1 - e2) + h) * sind(lat)];
end

base = ecef(45, 10, 100);
rover = base + [812.5, -433.25, 251.0];
[positions, control, stations] = make_scenario(2, 1);
positions.timeOfWeek = start + 60;
positions.x = rover(1); positions.y = rover(2); positions.z = rover(3); positions.height = 130;
control.duration = 60;
control.outputMode = 1;
stations(1).x = base(1); stations(1).y = base(2); stations(1).z = base(3);
stations(1).latitude = 45; stations(1).longitude = 10; stations(1).height = 100;
stations(1).outputFileName = 'base.dat';
stations(2).latitude = 45.0023; stations(2).longitude = 10.0102; stations(2).height = 130;
stations(2).outputFileName = 'rover.dat';
out = cell(1, 32);

% A field of the wrong shape: the run refuses the scenario and writes nothing.
bad = control;
bad.obstructionWindows = zeros(2, 32);
text = evalc('[out{:}] = tessioMex(''-z'', positions, bad, stations);');
assert(!isempty(strfind(text, 'Simulation scenario refused')), text);
assert(!exist('base.dat', 'file'));

text = evalc('[out{:}] = tessioMex(''-z'', positions, control, stations);');
assert(exist('base.dat', 'file') && exist('rover.dat', 'file'), text);

fid = fopen('survey.dat', 'w');
fprintf(fid, 'base.dat\nrover.dat\nNO_OUTPUT_FILE\n%.4f\n%.4f\n%.4f\n', rover - base);
fclose(fid);
text = evalc('[out{:}] = tessioMex(''-e10'');');
assert(!isempty(strfind(text, 'Station 1 file name: base.dat   Loaded 61 epochs')), text);
assert(!isempty(strfind(text, 'Station 2 file name: rover.dat   Loaded 61 epochs')), text);
assert(!isempty(strfind(text, 'Loaded ephemeris for SVs: ')), text);
n = sscanf(text(strfind(text, 'Computed ') + 9:end), '%d', 1);
assert(n >= 61 * 2 * 5, 'satellite positions of at least five common satellites: %d', n);
disp('simulate and load ok');
