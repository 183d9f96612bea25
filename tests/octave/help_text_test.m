% `help tessioMex` prints the README's calling convention, option table and output slots, and the
% help file beside the module does not hide the module itself.
text = evalc('help tessioMex');
readme = fileread(fullfile(getenv('TESSIO_SOURCE_DIR'), 'README.md'));
lines = strsplit(readme, "\n");
in_options = false;
rows = 0;
for k = 1:numel(lines)
  line = lines{k};
  if strncmp(line, '## ', 3)
    in_options = strcmp(line, '## Options');
  end
  if in_options && strncmp(line, '|', 1)
    if isempty(strfind(text, line))
      error('help tessioMex lacks the option row "%s"', line);
    end
    rows = rows + 1;
  end
end
if rows < 10
  error('the README option table has only %d rows', rows);
end
for heading = {'## Calling tessioMex', '| slot | contents |', '| 32 | struct:'}
  if isempty(strfind(text, heading{1}))
    error('help tessioMex lacks "%s"', heading{1});
  end
end
[~, ~, ext] = fileparts(which('tessioMex'));
if !strcmp(ext, '.mex')
  error('tessioMex resolves to "%s", not the module', which('tessioMex'));
end
out = cell(1, 32);
[out{:}] = tessioMex('-v');
