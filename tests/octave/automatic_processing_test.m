% Automatic processing end to end: a simulated 10 km, 30 minute, 1 Hz survey with receiver noise
% and two different antennas, integer ambiguities added to both stations' phases, processed by
% the keys of "A" piped in. Every wide-lane integer must come out right (against the reference
% baseline of the parameter file) and the L1 baseline within 5 mm horizontally and 10 mm
% vertically of the truth. Keys: automatic_processing_test.keys.
build = getenv('TESSIO_BUILD_DIR');
[positions, control, stations, base, rover] = two_station_scenario(1800);
control.ionosphereOff = 1;  % short baseline: the processing models no ionosphere
control.randomSeed = 7;
stations = receiver_noise(stations);
stations(1).antennaNumber = 2;
stations(2).antennaNumber = 4;
simulate_with_integers(positions, control, stations, [11 23]);
out = cell(1, 32);

fid = fopen('survey.dat', 'w');
% The stations come from the files' position records; the reference baseline only serves the
% error columns of the reports.
fprintf(fid, 'base.dat 2\nrover.dat 4\nresults.txt\n%.4f\n%.4f\n%.4f\n', rover - base);
fclose(fid);
text = evalc('[out{:}] = tessioMex(''-e10'');');

% Every wide-lane integer against the reference baseline, in the results file: a true error of
% 0 lanes.
assert_true_integers('results.txt');

% The L1 baseline in east, north, up against the truth.
enu = local_enu(rover - base, 45, 10);
got = reported_enu(text, 'automatic processing');
err = got - enu;
printf('L1 fixed baseline east, north, up: %.4f %.4f %.4f m; error %.1f %.1f %.1f mm\n', got, 1000 * err);
assert(hypot(err(1), err(2)) < 0.005 && abs(err(3)) < 0.010, 'L1 baseline error %s mm', mat2str(1000 * err, 3));
% "7" then solves L1 with the integers fixed from the reference baseline of the parameter file.
at = strfind(text, 'BASELINE DETERMINATION: INTEGERS FIXED USING REFERENCE BASELINE');
assert(!isempty(at), text);
at7 = strfind(text(at(1):end), 'Baseline East, North, Up    :');
got7 = sscanf(text(at(1) + at7(1) + 29:end), '%f', 3)';
assert(max(abs(got7 - enu)) < 0.005, 'reference-baseline L1 solution %s', mat2str(got7, 8));
disp('automatic processing ok');
