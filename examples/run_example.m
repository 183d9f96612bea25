% The main job of Tessio, end to end: simulate a base and a rover about 10 km apart for 30
% minutes at 1 Hz (two different antennas, receiver noise), add the integer ambiguities a real
% receiver's carrier phases carry, and measure the baseline as a surveyor would: the parameter
% file names the two files and the results file only, no reference baseline. The automatic
% processing chain finds the baseline, which is compared with the truth; then a batch of
% diagnostics against the measured baseline plots the L1 double-difference residuals per
% satellite pair into l1_residuals.png.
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

% 2. The parameter file of a new baseline: both stations with their antennas and a results file.
fid = fopen('survey.dat', 'w');
fprintf(fid, 'base.dat 2\nrover.dat 4\nresults.txt\n');
fclose(fid);

% 3. Automatic processing from the menu, keys from standard input.
text = evalc('[out{:}] = tessioMex(''-e10'');');
at = strfind(text, 'L1-ONLY   Baseline x,y,z [');
assert(!isempty(at), 'automatic processing did not report a baseline:\n%s', text);
fixed = sscanf(text(at(1) + 26:end), '%d epochs]:%f%f%f', 4)';
enu = sscanf(text(strfind(text, 'Baseline East, North, Up    :')(1) + 30:end), '%f', 3)';
apriori = sscanf(text(strfind(text, 'a-priori baseline x,y,z [code]:')(1) + 31:end), '%f', 3)';
quality = sscanf(text(strfind(text, 'quality factor:')(1) + 15:end), '%f', 1);
true_enu = local_enu(rover - base, 45, 10);

printf('\nTrue baseline     x, y, z:  %12.4f %12.4f %12.4f  m\n', rover - base);
printf('A-priori (codes)  x, y, z:  %12.4f %12.4f %12.4f  m\n', apriori);
printf('Fixed baseline    x, y, z:  %12.4f %12.4f %12.4f  m  (L1, %d epochs)\n', fixed(2:4), fixed(1));
printf('Error east, north, up:      %8.2f %8.2f %8.2f  mm  (integer quality factor %.1f)\n', ...
       1000 * (enu - true_enu), quality);

% 4. A batch of diagnostics against the measured baseline (residuals on L1 and L2, .qz files):
%    the fixed baseline goes into the parameter file as the reference.
fid = fopen('survey.dat', 'w');
fprintf(fid, 'base.dat 2\nrover.dat 4\nresults.txt\n%.4f\n%.4f\n%.4f\n', fixed(2:4));
fclose(fid);
text = evalc('[out{:}] = tessioMex(''-o10'', ''-f3'', ''-m'');');
residuals = out{1};
refsv = out{32}.refSV;
printf('Batch diagnostics: %d epochs of L1 double-difference residuals, reference SV %d\n', ...
       columns(residuals), refsv);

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
