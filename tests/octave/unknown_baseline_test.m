% A new baseline as a user measures it: a simulated 30 minute, 1 Hz survey of two stations 20 km
% apart with a 200 m height difference, troposphere on, receiver noise, two antennas and integer
% ambiguities added to both stations' phases; the parameter file names the files only (no
% reference baseline), then the same survey with a reference baseline off by (1000, 1000, 100) m.
% Automatic processing ("A", keys in unknown_baseline_test.keys) must fix every integer: the
% search's improved wide-lane baseline within 10 cm of the truth (a lane off moves it by
% decimetres) and the L1 baseline within 1 mm horizontally and 2 mm vertically.
build = getenv('TESSIO_BUILD_DIR');
[positions, control, stations, base, rover] = two_station_scenario(1800, [45.12 10.2 300]);
control.ionosphereOff = 1;  % the processing models no ionosphere
control.troposphereOff = 0;
control.randomSeed = 11;
stations = receiver_noise(stations);
stations(1).antennaNumber = 2;
stations(2).antennaNumber = 4;
simulate_with_integers(positions, control, stations, [5 17]);
out = cell(1, 32);

truth = rover - base;
true_enu = local_enu(truth, 45, 10);
printf('baseline %.1f m, height difference 200 m\n', norm(truth));
cases = {'no reference baseline', ''; ...
         'reference baseline off by (1000, 1000, 100) m', ...
         sprintf('%.4f\n%.4f\n%.4f\n', truth + [1000 1000 100])};
for c = 1:rows(cases)
  fid = fopen('survey.dat', 'w');
  fprintf(fid, 'base.dat 2\nrover.dat 4\nresults.txt\n%s', cases{c, 2});
  fclose(fid);
  text = evalc('[out{:}] = tessioMex(''-e10'');');
  at = strfind(text, 'Improved baseline x,y,z [');
  assert(!isempty(at), '%s: no integer search\n%s', cases{c, 1}, text);
  improved = sscanf(text(at(1) + 25:end), '%d epochs]: %f %f %f', 4)';
  enu = reported_enu(text, cases{c, 1});
  err = 1000 * (enu - true_enu);
  printf('%s: wide-lane search off by %.1f mm; L1 error east, north, up %.2f %.2f %.2f mm\n', ...
         cases{c, 1}, 1000 * norm(improved(2:4) - truth), err);
  assert(norm(improved(2:4) - truth) < 0.1, '%s: wide-lane integers wrong', cases{c, 1});
  assert(hypot(err(1), err(2)) < 1 && abs(err(3)) < 2, '%s: L1 error %s mm', cases{c, 1}, mat2str(err, 3));
  assert(!isempty(strfind(text, 'Station 2 geometry at final baseline x,y,z [')), cases{c, 1});
  report = fileread('results.txt');
  assert(!isempty(strfind(report, 'Station 2 geometry at a-priori baseline x,y,z [code]: ')), report);
end
disp('unknown baseline ok');
