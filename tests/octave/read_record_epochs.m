% read_record_epochs  The satellite blocks of the epoch records (type 17) of a record file, one
% row per block: time (ms of week), satellite number, elevation (whole degrees), lock flags.
% Read byte by byte from the record layout, independent of the library's reader.
function rows = read_record_epochs(name)
  fid = fopen(name, 'rb');
  b = fread(fid, Inf, 'uint8=>uint8')';
  fclose(fid);
  rows = zeros(floor(numel(b) / 48), 4);  % room for every block there can be
  n = 0;
  at = 1;
  while at + 3 <= numel(b) && b(at) == 116
    type = b(at + 3);
    len = double(b(at + 1));
    if type == 17
      len = len + 256 * double(b(at + 2));
    end
    if len < 4 || at + len - 1 > numel(b)
      break;
    end
    if type == 17
      t = typecast(b(at + 4:at + 11), 'double');
      p = at + 21;
      for k = 1:b(at + 20)
        flags = b(p + 1);
        elevation = double(typecast(b(p + 4:p + 5), 'uint16'));
        n = n + 1;
        rows(n, :) = [t, double(b(p)), elevation, double(flags)];
        p = p + 48 + 24 * double(bitand(flags, 1) != 0);
      end
    end
    at = at + len;
  end
  rows = rows(1:n, :);
end
