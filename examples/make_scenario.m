% make_scenario  Builds the three structs of a simulation scenario, to pass with "-z":
%
%   [positions, control, stations] = make_scenario(nStations, nPositions)
%   outputs = cell(1, 32);
%   [outputs{:}] = tessioMex('-z', positions, control, stations);
%
% The library reads every field by its place, not by its name, so the fields stand here in the
% order it reads them; change values, never the order. Numeric fields are real doubles.
%
% positions (1 x nPositions, 10 fields): one row starts a static run of control.duration
%   seconds; more rows make a trajectory with one epoch per row. timeOfWeek (s of GPS week),
%   spare2, x, y, z (m, ECEF of the last station), latitude, longitude (degrees, trajectory
%   runs), height (m, ellipsoidal), spare9, spare10.
% control (1 x 1, 37 fields): sampleRate (Hz, above 0), duration (s), elevationMask (degrees,
%   not negative), ephemerisTimeOffset, orbitType, useOrbitPath, noBroadcastEphemeris, gpsWeek,
%   obstructionCount and slipWindowCount (0 to 32), spare11 to spare13, outputMode (0 to 7),
%   the switches l1AltCodeSwitch, l2AltCodeSwitch, gpsL5Switch, galileoSwitch, system5Switch,
%   glonassSwitch, troposphereOff, ionosphereOff, fixedCn0L1/L2/L5 (dB-Hz, 0: modelled),
%   randomSeed, l2PhaseNoiseCorrelation; then the 1 x 33 arrays l1AltCode, l2AltCode,
%   gpsL5Enable, excludeGps, excludeGlonass, excludeGalileo, excludeSystem5 (element k+1 is
%   satellite k; the first element is unused), obstructionWindows (3 x 32: azimuth from, azimuth
%   to, elevation per column), slipWindows (16 x 32, one window per column) and orbitPath.
% stations (1 x nStations, 65 fields): the last station is the one the positions move; the
%   others stand at x, y, z. x, y, z, latitude, longitude, height, antennaNumber (0: none),
%   receiverClock (s), spare9, streamPort (negative: none), troposphereScale, ionosphereScale,
%   glonassCodeBiasL1/L2/L5, white-noise sigma0, elevationFactor, elevationKnee and Gauss-Markov
%   sigma0, correlationTime, elevationFactor, elevationKnee for L1 code, L1 phase, L2 code,
%   L2 phase, L5 code, L5 phase, outageProbability (percent), outageMinDuration,
%   outageMaxDuration, cn0OffsetL1/L2/L5 (dB), outputFileName ('' : no file), spare65.
function [positions, control, stations] = make_scenario(nStations, nPositions)
  if nargin < 1
    nStations = 2;
  end
  if nargin < 2
    nPositions = 1;
  end
  positions = position_row();
  positions = repmat(positions, 1, nPositions);
  control = control_record();
  stations = repmat(station_element(), 1, nStations);
end

function p = position_row()
  names = {'timeOfWeek', 'spare2', 'x', 'y', 'z', 'latitude', 'longitude', 'height', ...
           'spare9', 'spare10'};
  p = struct();
  for k = 1:numel(names)
    p.(names{k}) = 0;
  end
end

function c = control_record()
  scalars = {'sampleRate', 1; 'duration', 60; 'elevationMask', 10; ...
             'ephemerisTimeOffset', 0; 'orbitType', 0; 'useOrbitPath', 0; ...
             'noBroadcastEphemeris', 0; 'gpsWeek', 0; 'obstructionCount', 0; ...
             'slipWindowCount', 0; 'spare11', 0; 'spare12', 0; 'spare13', 0; ...
             'outputMode', 0; 'l1AltCodeSwitch', 0; 'l2AltCodeSwitch', 0; 'gpsL5Switch', 0; ...
             'galileoSwitch', 0; 'system5Switch', 0; 'glonassSwitch', 0; ...
             'troposphereOff', 0; 'ionosphereOff', 0; 'fixedCn0L1', 0; 'fixedCn0L2', 0; ...
             'fixedCn0L5', 0; 'randomSeed', 1; 'l2PhaseNoiseCorrelation', 0};
  c = struct();
  for k = 1:rows(scalars)
    c.(scalars{k, 1}) = scalars{k, 2};
  end
  arrays = {'l1AltCode', 'l2AltCode', 'gpsL5Enable', 'excludeGps', 'excludeGlonass', ...
            'excludeGalileo', 'excludeSystem5'};
  for k = 1:numel(arrays)
    c.(arrays{k}) = zeros(1, 33);
  end
  c.obstructionWindows = zeros(3, 32);
  c.slipWindows = zeros(16, 32);
  c.orbitPath = '';
end

function s = station_element()
  leading = {'x', 0; 'y', 0; 'z', 0; 'latitude', 0; 'longitude', 0; 'height', 0; ...
             'antennaNumber', 0; 'receiverClock', 0; 'spare9', 0; 'streamPort', -1; ...
             'troposphereScale', 1; 'ionosphereScale', 1; 'glonassCodeBiasL1', 0; ...
             'glonassCodeBiasL2', 0; 'glonassCodeBiasL5', 0};
  s = struct();
  for k = 1:rows(leading)
    s.(leading{k, 1}) = leading{k, 2};
  end
  kinds = {'L1Code', 'L1Phase', 'L2Code', 'L2Phase', 'L5Code', 'L5Phase'};
  for k = 1:numel(kinds)
    s.(['whiteSigma0' kinds{k}]) = 0;
    s.(['whiteElevationFactor' kinds{k}]) = 0;
    s.(['whiteElevationKnee' kinds{k}]) = 0;
  end
  for k = 1:numel(kinds)
    s.(['gmSigma0' kinds{k}]) = 0;
    s.(['gmCorrelationTime' kinds{k}]) = 0;
    s.(['gmElevationFactor' kinds{k}]) = 0;
    s.(['gmElevationKnee' kinds{k}]) = 0;
  end
  trailing = {'outageProbability', 'outageMinDuration', 'outageMaxDuration', ...
              'cn0OffsetL1', 'cn0OffsetL2', 'cn0OffsetL5'};
  for k = 1:numel(trailing)
    s.(trailing{k}) = 0;
  end
  s.outputFileName = '';
  s.spare65 = '';
end
