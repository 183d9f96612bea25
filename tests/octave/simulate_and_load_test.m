% Simulate a base and a rover 10 km apart for 30 minutes at 1 Hz into record files with "-z",
% then load them as a survey from the menu and show the first epoch of the base: the simulator's
% files read back through the survey loader, at the scenario's station coordinates. Keys:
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
rover = ecef(45.06, 10.08, 130);  % about 10 km away
[positions, control, stations] = make_scenario(2, 1);
positions.timeOfWeek = start + 60;
positions.x = rover(1); positions.y = rover(2); positions.z = rover(3); positions.height = 130;
control.duration = 1800;
control.outputMode = 1;
stations(1).x = base(1); stations(1).y = base(2); stations(1).z = base(3);
stations(1).latitude = 45; stations(1).longitude = 10; stations(1).height = 100;
stations(1).outputFileName = 'base.dat';
stations(2).latitude = 45.06; stations(2).longitude = 10.08; stations(2).height = 130;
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

% The simulated position records carry no fix type, so the parameter file gives the stations:
% the reference baseline, then both positions as degrees, minutes, seconds and height.
fid = fopen('survey.dat', 'w');
fprintf(fid, 'base.dat\nrover.dat\nNO_OUTPUT_FILE\n%.4f\n%.4f\n%.4f\nx\nx\n', rover - base);
fprintf(fid, '45 0 0 10 0 0 100\n45 3 36 10 4 48 130\n');
fclose(fid);
text = evalc('[out{:}] = tessioMex(''-e10'');');
assert(!isempty(strfind(text, 'Station 1 file name: base.dat   Loaded 1801 epochs')), text);
assert(!isempty(strfind(text, 'Station 2 file name: rover.dat   Loaded 1801 epochs')), text);
assert(!isempty(strfind(text, 'Loaded ephemeris for SVs: ')), text);
n = sscanf(text(strfind(text, 'Computed ') + 9:end), '%d', 1);
assert(n >= 1801 * 2 * 5, 'satellite positions of at least five common satellites: %d', n);
% The first epoch of the base stands at the scenario's base position (to the metre shown), and
% the library's reference baseline is the scenario's.
at = strfind(text, 'Epoch:   1  Time:');
assert(!isempty(at), text);
xyz = sscanf(text(at(1):end), 'Epoch: %*d  Time: %*d   Clk Bias: %*f msecs\n\nX: %f   Y: %f   Z: %f');
assert(numel(xyz) == 3 && all(abs(xyz' - base) < 1), sprintf('%.1f ', xyz));
at = strfind(text, 'Station 2 x, y, z: ');
xyz2 = sscanf(text(at(1) + 19:end), '%f %f %f');
assert(all(abs(xyz2' - rover) < 1e-3), sprintf('%.4f ', xyz2));
disp('simulate and load ok');
