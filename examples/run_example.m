% The main job of Tessio, end to end: simulate a base and a rover about 10 km apart for 30
% minutes at 1 Hz (two different antennas, receiver noise), add the integer ambiguities a real
% receiver's carrier phases carry, run a batch of diagnostics and the automatic processing chain,
% and compare the fixed baseline with the truth. It also plots the L1 double-difference residuals
% per satellite pair into l1_residuals.png.
%
% make example runs it in a fresh folder under build/ with the module on the path; the keys of
% the automatic processing ("A", a key after the report, ESC and "y" to leave) come from
% run_example.keys on standard input, as a user would type them.
build = getenv('TESSIO_BUILD_DIR');
out = cell(1, 32);

% 1. The scenario: stations, noise, antennas; a nominal GPS constellation to fly over them.
[positions, control, stations, base, rover] = two_station_scenario(1800);
control.ionosphereOff = 1;  % a short baseline: the processing models no ionosphere
control.randomSeed = 7;
for s = 1:2
  stations(s).whiteSigma0L1Code = 0.3;    stations(s).whiteSigma0L2Code = 0.3;     % m
  stations(s).whiteSigma0L1Phase = 0.002; stations(s).whiteSigma0L2Phase = 0.002; % cycles
end
stations(1).antennaNumber = 2;  % TSV-GEO100 choke ring
stations(2).antennaNumber = 4;  % TSV-ROVER20 patch
stations(1).outputFileName = 'base_sim.dat';
stations(2).outputFileName = 'rover_sim.dat';
printf('Simulating %d s of a base and a rover %.0f m apart...\n', control.duration, norm(rover - base));
[out{:}] = tessioMex('-z', positions, control, stations);
assert(system(sprintf('"%s/add_integers" base_sim.dat base.dat 11', build)) == 0);
assert(system(sprintf('"%s/add_integers" rover_sim.dat rover.dat 23', build)) == 0);

% 2. The parameter file: both stations with their antennas, a results file, and the true
%    baseline as the reference the diagnostics and the reports compare against.
fid = fopen('survey.dat', 'w');
fprintf(fid, 'base.dat 2\nrover.dat 4\nresults.txt\n%.4f\n%.4f\n%.4f\n', rover - base);
fclose(fid);

% 3. A batch of diagnostics: residuals and baseline on L1 and L2, with the .qz files.
text = evalc('[out{:}] = tessioMex(''-o10'', ''-f3'', ''-m'');');
residuals = out{1};
refsv = out{32}.refSV;
printf('Batch diagnostics: %d epochs of L1 double-difference residuals, reference SV %d\n', ...
       columns(residuals), refsv);

% 4. Automatic processing from the menu, keys from standard input.
text = evalc('[out{:}] = tessioMex(''-e10'');');
at = strfind(text, 'L1-ONLY   Baseline x,y,z [');
assert(!isempty(at), 'automatic processing did not report a baseline:\n%s', text);
fixed = sscanf(text(at(1) + 26:end), '%d epochs]:%f%f%f', 4)';
enu = sscanf(text(strfind(text, 'Baseline East, North, Up    :')(1) + 30:end), '%f', 3)';
true_enu = local_enu(rover - base, 45, 10);
report = fileread('results.txt');
report(double(report) > 127) = '?';
rows = regexp(report, '\n *(\d+)([ *]) +(-?\d+) +(\d+) +(-?[\d.]+) +(-?\d+)', 'tokens');

printf('\nTrue baseline  x, y, z:    %12.4f %12.4f %12.4f  m\n', rover - base);
printf('Fixed baseline x, y, z:    %12.4f %12.4f %12.4f  m  (L1, %d epochs)\n', fixed(2:4), fixed(1));
printf('Difference east, north, up: %8.1f %8.1f %8.1f  mm\n', 1000 * (enu - true_enu));
printf('Wide-lane integers found (SV: integer, error against the truth in lanes):\n');
for k = 1:numel(rows)
  printf('  SV %2s: %6s  %s\n', rows{k}{1}, rows{k}{3}, rows{k}{6});
end

% 5. The plot of the L1 double-difference residuals per satellite pair (mm).
try
  warning('off', 'all');  % the gnuplot toolkit warns that it is not maintained
  graphics_toolkit('gnuplot');
  h = figure('visible', 'off');
  t = (residuals(1, :) - residuals(1, 1)) / 60;
  % Rows 2 to 33 hold satellites 1 to 32 in L1 cycles scaled by 10000; plotted in mm.
  r = residuals(2:33, :) / 10000 * 299792458 / 1575420000 * 1000;
  used = find(any(!isnan(r), 2));
  plot(t, r(used, :)');
  xlabel('minutes'); ylabel('L1 double-difference residual [mm]');
  title(sprintf('L1 DD residuals against SV %d', refsv));
  legend(arrayfun(@(k) sprintf('SV %d', k), used, 'UniformOutput', false), 'location', 'eastoutside');
  print(h, '-dpngcairo', 'l1_residuals.png');
  printf('Plot: %s\n', fullfile(pwd(), 'l1_residuals.png'));
catch err
  printf('No plot (%s)\n', err.message);
end
