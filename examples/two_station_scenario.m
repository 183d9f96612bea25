% two_station_scenario  A base at 45 N 10 E, 100 m and a rover about 10 km away at 45.06 N
% 10.08 E, 130 m (or at rover_llh = [latitude longitude height], degrees and m), simulated at 1 Hz
% for `duration` seconds into base.dat and rover.dat (output mode 1), against a nominal GPS
% constellation written to constellation.dat in the current folder (the parameter file
% survey.dat names it for the simulation's load).
function [positions, control, stations, base, rover] = two_station_scenario(duration, rover_llh)
  if nargin < 2
    rover_llh = [45.06 10.08 130];
  end
  build = getenv('TESSIO_BUILD_DIR');  % where the example tools were built
  start = 345600;
  assert(system(sprintf('"%s/make_constellation" constellation.dat 2300 %d', build, start)) == 0);
  fid = fopen('survey.dat', 'w');
  fprintf(fid, 'constellation.dat\n');
  fclose(fid);
  base = wgs84_ecef(45, 10, 100);
  rover = wgs84_ecef(rover_llh(1), rover_llh(2), rover_llh(3));
  [positions, control, stations] = make_scenario(2, 1);
  positions.timeOfWeek = start + 60;
  positions.x = rover(1); positions.y = rover(2); positions.z = rover(3);
  positions.height = rover_llh(3);
  control.duration = duration;
  control.outputMode = 1;
  stations(1).x = base(1); stations(1).y = base(2); stations(1).z = base(3);
  stations(1).latitude = 45; stations(1).longitude = 10; stations(1).height = 100;
  stations(1).outputFileName = 'base.dat';
  stations(2).latitude = rover_llh(1); stations(2).longitude = rover_llh(2);
  stations(2).height = rover_llh(3);
  stations(2).outputFileName = 'rover.dat';
end
