% Raw receiver-data output end to end: the survey of automatic_processing_test simulated into
% record files (mode 1), bzip2 blocks of stripped raw records (mode 7) and a raw record stream
% (mode 5), integer ambiguities added to the phases as a receiver's carry them, each pair loaded
% through a parameter file with the station coordinates on lines 7 and 8 (the raw files carry
% their position in record 29, which the loader does not read) and processed by the keys of "A".
% The raw pairs must give the fixed L1 baseline of the record files (within the packers' scales)
% and stand within 5 mm horizontally and 10 mm vertically of the truth.
% Keys: raw_output_processing_test.keys, one "A 7 y" per run.
build = getenv('TESSIO_BUILD_DIR');
[positions, control, stations, base, rover] = two_station_scenario(1200);
control.ionosphereOff = 1;
control.randomSeed = 7;
stations = receiver_noise(stations);
stations(1).antennaNumber = 2;
stations(2).antennaNumber = 4;
enu = local_enu(rover - base, 45, 10);
modes = [1 7 5];
got = zeros(numel(modes), 3);
for m = 1:numel(modes)
  mode = modes(m);
  ext = '.j01';
  if mode == 1
    ext = '.dat';
  end
  fid = fopen('survey.dat', 'w');
  fprintf(fid, 'constellation.dat\n');
  fclose(fid);
  control.outputMode = mode;
  simulate_with_integers(positions, control, stations, [11 23], ext);
  out = cell(1, 32);

  fid = fopen('survey.dat', 'w');
  fprintf(fid, 'base%s 2\nrover%s 4\nresults%d.txt\n%.4f\n%.4f\n%.4f\n', ext, ext, mode, rover - base);
  fprintf(fid, '%.4f %.4f %.4f\n%.4f %.4f %.4f\n', base, rover);
  fclose(fid);
  text = evalc('[out{:}] = tessioMex(''-e10'');');
  got(m, :) = reported_enu(text, sprintf('mode %d', mode));
  err = got(m, :) - enu;
  printf('mode %d: L1 fixed baseline east, north, up %.4f %.4f %.4f m; error %.1f %.1f %.1f mm\n', ...
         mode, got(m, :), 1000 * err);
  assert(hypot(err(1), err(2)) < 0.005 && abs(err(3)) < 0.010, 'mode %d: L1 baseline error %s mm', ...
         mode, mat2str(1000 * err, 3));
end
for m = 2:numel(modes)
  d = 1000 * (got(m, :) - got(1, :));
  printf('mode %d minus mode 1: %.2f %.2f %.2f mm\n', modes(m), d);
  assert(max(abs(d)) < 2, 'mode %d differs from the record files by %s mm', modes(m), mat2str(d, 3));
end
disp('raw output processing ok');
