% Real receivers on one site, 1.6 m apart with 0.5 m of height difference, two antennas, code
% multipath that grows towards the horizon, integer ambiguities added, no reference baseline.
% Satellite 2 sets below 4 degrees near the end of the 30 minutes: the rover loses its L2 first,
% then the base flags loss of lock on L1 and L2; satellite 24 rises in the middle. At 30 s and at
% 1 s the automatic chain must fix the L1 baseline within 2 mm of the truth with no warning, and
% every satellite of the optimum segment must be tracked at both stations over the segment's
% whole span. A 5-minute session at 30 s with noisy code ends with the warning line.
% Keys: setting_satellite_test.keys ("A", a key after the report, ESC, "y": once per run).
1;

function [enu, t0] = simulate_site(rate, duration, codeSigma, build)
  start = 345600;
  assert(system(sprintf('"%s/make_constellation" constellation.dat 2300 %d', build, start)) == 0);
  fid = fopen('survey.dat', 'w');
  fprintf(fid, 'constellation.dat\n');
  fclose(fid);
  lat = 45; lon = 10;
  base = wgs84_ecef(lat, lon, 100);
  enu = [1.2 0.9 0.5];
  east = [-sind(lon), cosd(lon), 0];
  north = [-sind(lat) * cosd(lon), -sind(lat) * sind(lon), cosd(lat)];
  up = [cosd(lat) * cosd(lon), cosd(lat) * sind(lon), sind(lat)];
  rover = base + enu(1) * east + enu(2) * north + enu(3) * up;
  [positions, control, stations] = make_scenario(2, 1);
  t0 = start + 1760;
  positions.timeOfWeek = t0;
  positions.x = rover(1); positions.y = rover(2); positions.z = rover(3); positions.height = 100.5;
  control.duration = duration;
  control.sampleRate = rate;
  control.elevationMask = 3.5;  % the receivers track down to 3.5 degrees
  control.outputMode = 1;
  control.ionosphereOff = 1;
  control.randomSeed = 7;
  stations(1).x = base(1); stations(1).y = base(2); stations(1).z = base(3);
  stations(1).latitude = lat; stations(1).longitude = lon; stations(1).height = 100;
  stations(2).latitude = lat; stations(2).longitude = lon; stations(2).height = 100.5;
  for s = 1:2
    stations(s).whiteSigma0L1Code = codeSigma; stations(s).whiteSigma0L2Code = codeSigma;
    stations(s).whiteSigma0L1Phase = 0.002; stations(s).whiteSigma0L2Phase = 0.002;
    for kind = {'L1Code', 'L2Code'}  % multipath: 0.1 m / sin(elevation), 5-minute memory
      stations(s).(['gmSigma0' kind{1}]) = 0.01;
      stations(s).(['gmCorrelationTime' kind{1}]) = 300;
      stations(s).(['gmElevationFactor' kind{1}]) = 0.1;
    end
  end
  stations(1).antennaNumber = 2; stations(1).outputFileName = 'base0.dat';
  stations(2).antennaNumber = 4; stations(2).outputFileName = 'rover0.dat';
  out = cell(1, 32);
  [out{:}] = tessioMex('-z', positions, control, stations);
  assert(system(sprintf('"%s/add_integers" base0.dat base1.dat 11', build)) == 0);
  assert(system(sprintf('"%s/add_integers" rover0.dat rover1.dat 23', build)) == 0);
end

function edit_tracking(build, in, out, sat, from, to, action)
  assert(system(sprintf('"%s/edit_tracking" %s %s %d %.3f %.3f %s', build, in, out, sat, from, ...
                        to, action)) == 0);
end

% The automatic chain on base.dat and rover.dat without a reference baseline: the console text,
% the results file and the L1 east, north, up.
function [text, report, got] = process_site()
  fid = fopen('survey.dat', 'w');
  fprintf(fid, 'base.dat 2\nrover.dat 4\nresults.txt\n');
  fclose(fid);
  out = cell(1, 32);
  text = evalc('[out{:}] = tessioMex(''-e0'');');  % the default elevation mask
  report = fileread('results.txt');
  report(double(report) > 127) = '?';  % the degree sign is the file's own byte
  got = reported_enu(text, 'setting satellite');
end

% An error naming the satellite and the first of the times (ms), if there are any.
function fail_at(times, message, sat)
  if !isempty(times)
    error(message, sat, times(1) / 1000);
  end
end

% Every satellite of the reported optimum segment has its record at both stations at every epoch
% of the segment's span, with L1 and L2 tracked and no loss of lock after the first epoch.
function check_segment_tracked(report)
  sats = sscanf(regexp(report, 'contiguous SVs:([ \d]+)', 'tokens', 'once'){1}, '%d')';
  span = sscanf(regexp(report, 'Contiguous segment start/stop times:([ \d]+)secs', 'tokens', ...
                       'once'){1}, '%f')';
  assert(numel(sats) >= 5 && numel(span) == 2, report);
  b = read_record_epochs('base.dat');
  r = read_record_epochs('rover.dat');
  times = unique(b(:, 1));
  times = times(times >= 1000 * span(1) & times <= 1000 * span(2));
  for sat = sats
    at_base = b(b(:, 2) == sat, [1 4]);
    at_rover = r(r(:, 2) == sat, [1 4]);
    [in_base, kb] = ismember(times, at_base(:, 1));
    [in_rover, kr] = ismember(times, at_rover(:, 1));
    missing = times(!(in_base & in_rover));
    fail_at(missing, 'satellite %d missing at %.0f s', sat);
    fb = at_base(kb, 2);
    fr = at_rover(kr, 2);
    untracked = times(bitand(bitand(fb, fr), 113) != 113);
    fail_at(untracked, 'satellite %d not tracked at %.0f s', sat);
    slipped = times(bitand(bitor(fb, fr), 6) != 0 & times > 1000 * span(1));
    fail_at(slipped, 'satellite %d slipped at %.0f s inside the segment', sat);
  end
end

build = getenv('TESSIO_BUILD_DIR');
for rate = [1/30, 1]
  [enu, t0] = simulate_site(rate, 1800, 0.3, build);
  % The pattern the run must hold: satellite 2 sets below 4 degrees in the last 5 minutes,
  % satellite 24 rises between 10 and 20 minutes.
  b = read_record_epochs('base1.dat');
  two = b(b(:, 2) == 2, :);
  rise = min(b(b(:, 2) == 24, 1)) / 1000 - t0;
  assert(two(end, 3) <= 4 && two(end, 1) / 1000 - t0 > 1500 && two(end, 1) / 1000 - t0 < 1790);
  assert(rise > 600 && rise < 1200, 'satellite 24 rises at %.0f s', rise);
  gone = two(end, 1) / 1000;  % its last epoch
  edit_tracking(build, 'rover1.dat', 'rover.dat', 2, gone - 210, gone, 'no-l2');
  edit_tracking(build, 'base1.dat', 'base.dat', 2, gone - 60, gone, 'lock');
  [text, report, got] = process_site();
  err = 1000 * (got - enu);
  printf('%g s: L1 fixed baseline error east, north, up %.1f %.1f %.1f mm\n', 1 / rate, err);
  assert(all(abs(err) < 2), 'L1 baseline error %s mm at %g s', mat2str(err, 3), 1 / rate);
  assert(isempty(strfind(text, 'WARNING')) && isempty(strfind(report, 'WARNING')), report);
  check_segment_tracked(report);
end

% 5 minutes at 30 s with 3 m of code noise: the integers cannot be fixed, and the report says so.
simulate_site(1/30, 300, 3, build);
copyfile('base1.dat', 'base.dat');
copyfile('rover1.dat', 'rover.dat');
[text, report] = process_site();
notice = 'WARNING: INTEGER AMBIGUITIES NOT RELIABLE: quality factor ';
assert(numel(strfind(text, notice)) == 1, text);
assert(numel(strfind(report, notice)) == 1, report);
assert(strfind(report, notice) > strfind(report, 'WIDE-LANE Baseline x,y,z'), report);
disp('setting satellite ok');
