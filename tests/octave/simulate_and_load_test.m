% Simulate a base and a rover 10 km apart for 30 minutes at 1 Hz into record files with "-z",
% then load them as a survey from the menu and show the first epoch of the base: the simulator's
% files read back through the survey loader, at the scenario's station coordinates. Keys:
% simulate_and_load_test.keys (for the menu call only; "-z" reads none).
[positions, control, stations, base, rover] = two_station_scenario(1800);
out = cell(1, 32);

% A field of the wrong shape: the run refuses the scenario and writes nothing.
bad = control;
bad.obstructionWindows = zeros(2, 32);
text = evalc('[out{:}] = tessioMex(''-z'', positions, bad, stations);');
assert(!isempty(strfind(text, 'Simulation scenario refused')), text);
assert(!exist('base.dat', 'file'));

text = evalc('[out{:}] = tessioMex(''-z'', positions, control, stations);');
assert(exist('base.dat', 'file') && exist('rover.dat', 'file'), text);

% The parameter file gives the stations: the reference baseline, then both positions as
% degrees, minutes, seconds and height.
fid = fopen('survey.dat', 'w');
fprintf(fid, 'base.dat\nrover.dat\nNO_OUTPUT_FILE\n%.4f\n%.4f\n%.4f\nx\nx\n', rover - base);
fprintf(fid, '45 0 0 10 0 0 100\n45 3 36 10 4 48 130\n');
fclose(fid);
text = evalc('[out{:}] = tessioMex(''-e10'');');
assert(!isempty(strfind(text, 'Station 1 file name: base.dat   Loaded 1801 epochs')), text);
assert(!isempty(strfind(text, 'Station 2 file name: rover.dat   Loaded 1801 epochs')), text);
assert(!isempty(strfind(text, 'Loaded ephemeris for SVs: ')), text);
n = sscanf(text(strfind(text, 'Computed ') + 9:end), '%d', 1);
assert(n >= 1801 * 2 * 5, 'satellite positions of at least five common satellites: %d', n);
% The first epoch of the base stands at the scenario's base position (to the metre shown), and
% the library's station 2 is the scenario's rover.
at = strfind(text, 'Epoch:   1  Time:');
assert(!isempty(at), text);
xyz = sscanf(text(at(1):end), 'Epoch: %*d  Time: %*d   Clk Bias: %*f msecs\n\nX: %f   Y: %f   Z: %f');
assert(numel(xyz) == 3 && all(abs(xyz' - base) < 1), sprintf('%.1f ', xyz));
at = strfind(text, 'Station 2 x, y, z: ');
xyz2 = sscanf(text(at(1) + 19:end), '%f %f %f');
assert(all(abs(xyz2' - rover) < 1e-3), sprintf('%.4f ', xyz2));
disp('simulate and load ok');
