% reported_enu  The final baseline's east, north, up (m) of the first "Baseline East, North, Up"
% line in the console text of a processing run; fails naming `what` when there is none.
function enu = reported_enu(text, what)
  at = strfind(text, 'Baseline East, North, Up    :');
  assert(!isempty(at), '%s: no final baseline\n%s', what, text);
  enu = sscanf(text(at(1) + 30:end), '%f', 3)';
end
