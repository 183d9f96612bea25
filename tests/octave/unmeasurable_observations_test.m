% Observations no receiver can have measured, end to end through "A": a simulated 10 km survey
% of 601 epochs, each run with one epoch spoiled as a faulty receiver or a damaged file would.
% The loader leaves the spoiled part out and says so; the baseline stays on the truth and the
% epochs around the spoiled one all count. Keys: three runs of "A", each ended by a key, ESC y.
build = getenv('TESSIO_BUILD_DIR');
[positions, control, stations, base, rover] = two_station_scenario(600);
control.ionosphereOff = 1;
control.randomSeed = 11;
stations = receiver_noise(stations);
stations(1).outputFileName = 'base0.dat';
stations(2).outputFileName = 'rover0.dat';
out = cell(1, 32);
[out{:}] = tessioMex('-z', positions, control, stations);
enu = local_enu(rover - base, 45, 10);

% spoiled station, what, epoch, the summary line the load prints
cases = {
  2, 'l2phase0', 300, 'Station 2: left out 0 epochs and 1 observations no receiver can measure';
  2, 'clocknan', 200, 'Station 2: left out 1 epochs and 0 observations no receiver can measure';
  1, 'time2p32', 40,  'Station 1: left out 1 epochs and 0 observations no receiver can measure';
};
names = {'base', 'rover'};
for c = 1:rows(cases)
  [station, what, epoch, summary] = cases{c, :};
  for s = 1:2
    copyfile(sprintf('%s0.dat', names{s}), sprintf('%s.dat', names{s}));
  end
  assert(system(sprintf('"%s/spoil_record" %s0.dat %s.dat %s %d', build, names{station}, ...
                        names{station}, what, epoch)) == 0);
  fid = fopen('survey.dat', 'w');
  fprintf(fid, 'base.dat\nrover.dat\nNO_OUTPUT_FILE\n%.4f\n%.4f\n%.4f\n', rover - base);
  fclose(fid);
  text = evalc('[out{:}] = tessioMex(''-e10'');');
  assert(!isempty(strfind(text, 'PROCESSING COMPLETE')), '%s\n%s', what, text);
  at = strfind(text, 'L1-ONLY   Baseline x,y,z [');
  assert(!isempty(at), '%s\n%s', what, text);
  epochs = sscanf(text(at(end) + 26:end), '%d', 1);
  assert(epochs >= 595, '%s: the L1 solution used %d epochs', what, epochs);
  got = reported_enu(text, what);
  err = got - enu;
  printf('%s: L1 baseline error %.1f %.1f %.1f mm over %d epochs\n', what, 1000 * err, epochs);
  assert(hypot(err(1), err(2)) < 0.005 && abs(err(3)) < 0.010, '%s: L1 baseline error %s mm', ...
         what, mat2str(1000 * err, 3));
  assert(!isempty(strfind(text, summary)), '%s: no summary line\n%s', what, text);
end
disp('unmeasurable observations ok');
