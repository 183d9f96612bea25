% assert_true_integers  Every wide-lane integer of the results file's table has a true error of
% 0 lanes against the reference baseline of the parameter file (at least five satellites).
function assert_true_integers(results_file)
  report = fileread(results_file);
  report(double(report) > 127) = '?';  % the degree sign is the file's own byte, not UTF-8
  at = strfind(report, 'SV #     Estimated integer');
  assert(!isempty(at), report);
  rows = regexp(report(at(1):end), '\n *(\d+)[ *] +(-?\d+) +(\d+) +(-?[\d.]+) +(-?\d+)', 'tokens');
  assert(numel(rows) >= 5, report(at(1):end));
  for k = 1:numel(rows)
    assert(str2double(rows{k}{5}) == 0, 'satellite %s: true error %s lanes', rows{k}{1}, rows{k}{5});
  end
end
