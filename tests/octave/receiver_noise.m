% receiver_noise  The receiver noise of the end-to-end surveys on every station: 0.3 m on code,
% 0.002 cycles on phase, on both bands.
function stations = receiver_noise(stations)
  for s = 1:numel(stations)
    stations(s).whiteSigma0L1Code = 0.3;  stations(s).whiteSigma0L2Code = 0.3;
    stations(s).whiteSigma0L1Phase = 0.002; stations(s).whiteSigma0L2Phase = 0.002;
  end
end
