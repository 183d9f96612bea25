% A batch on a simulated two-station survey: "-o74 -f3 -m" (residuals, baseline, residuals with
% elevation, on L1 and L2) fills the output slots, writes the .qz files with their headers, and
% the baseline rows agree with the scenario's true baseline.
[positions, control, stations, base, rover] = two_station_scenario(300);
control.ionosphereOff = 1;  % the processing models the troposphere, not the ionosphere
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
enu = local_enu(rover - base, 45, 10);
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
