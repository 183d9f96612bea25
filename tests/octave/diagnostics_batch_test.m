% A batch on a simulated two-station survey: "-o74 -f3 -m" (residuals, baseline, residuals with
% elevation, on L1 and L2) fills the output slots, writes the .qz files with their headers, and
% the baseline rows agree with the scenario's true baseline.
build = getenv('TESSIO_BUILD_DIR');
addpath(fullfile(getenv('TESSIO_SOURCE_DIR'), 'examples'));
start = 345600;
assert(system(sprintf('"%s/make_constellation" constellation.dat 2300 %d', build, start)) == 0);
fid = fopen('survey.dat', 'w'); fprintf(fid, 'constellation.dat\n'); fclose(fid);

function xyz = ecef(lat, lon, h)
  a = 6378137; e2 = 0.00669437999014;
  n = a / sqrt(1 - e2 * sind(lat)^2);
  xyz = [(n + h) * cosd(lat) * cosd(lon), (n + h) * cosd(lat) * sind(lon), (n * (1 - e2) + h) * sind(lat)];
end

base = ecef(45, 10, 100);
rover = ecef(45.06, 10.08, 130);
[positions, control, stations] = make_scenario(2, 1);
positions.timeOfWeek = start + 60;
positions.x = rover(1); positions.y = rover(2); positions.z = rover(3); positions.height = 130;
control.duration = 300;
control.outputMode = 1;
control.ionosphereOff = 1;  % the processing models the troposphere, not the ionosphere
stations(1).x = base(1); stations(1).y = base(2); stations(1).z = base(3);
stations(1).latitude = 45; stations(1).longitude = 10; stations(1).height = 100;
stations(1).outputFileName = 'base.dat';
stations(2).latitude = 45.06; stations(2).longitude = 10.08; stations(2).height = 130;
stations(2).outputFileName = 'rover.dat';
out = cell(1, 32);
[out{:}] = tessioMex('-z', positions, control, stations);

fid = fopen('survey.dat', 'w');
fprintf(fid, 'base.dat\nrover.dat\nNO_OUTPUT_FILE\n%.4f\n%.4f\n%.4f\nx\nx\n', rover - base);
fprintf(fid, '45 0 0 10 0 0 100\n45 3 36 10 4 48 130\n');
fclose(fid);
text = evalc('[out{:}] = tessioMex(''-o74'', ''-f3'', ''-m'');');

for slot = [1 2 12 13]
  assert(!isempty(out{slot}) && columns(out{slot}) > 100, 'slot %d: %s', slot, mat2str(size(out{slot})));
end
info = out{32};
assert(isstruct(info) && strcmp(info.stn1FileName, 'base.dat') && strcmp(info.stn2FileName, 'rover.dat'));
for name = {'phaseDDiffL1.qz', 'rangeDDiffL1.qz', 'phaseDDiffL2.qz', 'baselineL1.qz', 'baselineL2.qz'}
  fid = fopen(name{1}, 'r');
  assert(fid >= 0, 'missing %s\n%s', name{1}, text);
  first = fgetl(fid);
  fclose(fid);
  assert(first(1) == '%', '%s starts with its header', name{1});
end

% Noise-free double differences against the true baseline: phase residuals below a millimetre.
phase = out{1}(2:33, :);  % the residual block; elevations and the rest follow it
assert(max(abs(phase(!isnan(phase)))) / 10000 < 1e-3, 'largest phase residual %g', max(abs(phase(:))));

% The baseline rows in east, north, up (scaled by 10000) against the truth.
d = rover - base;
lat = 45; lon = 10;
enu = [-sind(lon) * d(1) + cosd(lon) * d(2), ...
       -sind(lat) * cosd(lon) * d(1) - sind(lat) * sind(lon) * d(2) + cosd(lat) * d(3), ...
       cosd(lat) * cosd(lon) * d(1) + cosd(lat) * sind(lon) * d(2) + sind(lat) * d(3)];
fid = fopen('baselineL1.qz', 'r');
rows = [];
while true
  line = fgetl(fid);
  if !ischar(line), break; end
  if isempty(line) || line(1) == '%', continue; end
  v = sscanf(line, '%f')';
  if numel(v) >= 4 && all(isfinite(v(2:4))), rows(end+1, :) = v(2:4) / 10000; end
end
fclose(fid);
assert(rows(1) > 0 && rows(end, 1) != 0, 'baseline rows');
assert(max(max(abs(rows - enu))) < 0.005, 'baseline off by %g m', max(max(abs(rows - enu))));
disp('diagnostics batch ok');
