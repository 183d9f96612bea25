% Automatic processing of a survey whose station coordinates come from the parameter file: no
% epoch then carries a C/A-code position, and the slip fixer works from the known coordinates.
% A simulated 10 km, 30 minute, 1 Hz survey with receiver noise and integer ambiguities added to
% both stations' phases; the coordinates given are the scenario's, both off by the same metre,
% as a user's surveyed marks in another datum would be. Every wide-lane integer must come out
% right and the L1 baseline within 5 mm horizontally and 10 mm vertically of the truth.
% Keys: known_coordinates_test.keys.
build = getenv('TESSIO_BUILD_DIR');
[positions, control, stations, base, rover] = two_station_scenario(1800);
control.ionosphereOff = 1;  % short baseline: the processing models no ionosphere
control.randomSeed = 11;
stations = receiver_noise(stations);
simulate_with_integers(positions, control, stations, [5 19]);
out = cell(1, 32);

offset = [0.7 -0.4 0.5];
fid = fopen('survey.dat', 'w');
fprintf(fid, 'base.dat\nrover.dat\nresults.txt\n0\n0\n0\n');
fprintf(fid, '%.4f %.4f %.4f\n', base + offset);
fprintf(fid, '%.4f %.4f %.4f\n', rover + offset);
fclose(fid);
text = evalc('[out{:}] = tessioMex(''-e10'');');
assert(isempty(strfind(text, 'UNABLE TO FIND A SINGLE C/A-CODE POSITION')), text);
assert(!isempty(strfind(text, 'Station Coordinates from .ini file')), text);
assert(!isempty(strfind(text, 'PROCESSING COMPLETE')), text);

% Every wide-lane integer against the reference baseline (station 2 - station 1 of the file).
assert_true_integers('results.txt');

enu = local_enu(rover - base, 45, 10);
got = reported_enu(text, 'known coordinates');
err = got - enu;
printf('L1 fixed baseline east, north, up: %.4f %.4f %.4f m; error %.1f %.1f %.1f mm\n', got, 1000 * err);
assert(hypot(err(1), err(2)) < 0.005 && abs(err(3)) < 0.010, 'L1 baseline error %s mm', mat2str(1000 * err, 3));
disp('known coordinates ok');
