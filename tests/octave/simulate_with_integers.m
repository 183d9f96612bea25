% simulate_with_integers  Simulates the two stations into base0<ext> and rover0<ext>, then writes
% base<ext> and rover<ext> with the integer ambiguities a receiver's phases carry (seeds(s) per
% station): add_integers for record files (.dat, the default), add_raw_integers for raw files.
function simulate_with_integers(positions, control, stations, seeds, ext)
  if nargin < 5
    ext = '.dat';
  end
  tool = 'add_integers';
  if !strcmp(ext, '.dat')
    tool = 'add_raw_integers';
  end
  build = getenv('TESSIO_BUILD_DIR');
  names = {'base', 'rover'};
  for s = 1:2
    stations(s).outputFileName = [names{s} '0' ext];
  end
  out = cell(1, 32);
  [out{:}] = tessioMex('-z', positions, control, stations);
  for s = 1:2
    assert(system(sprintf('"%s/%s" %s0%s %s%s %d', build, tool, names{s}, ext, names{s}, ext, ...
                          seeds(s))) == 0);
  end
end
