% A rover streams on a local TCP port while a small client records the stream; the epochs the
% client received read back to the same epochs, byte for byte, as the rover's packet file of
% the same run (output mode 2). The host's first run-status question waits until the client
% has connected, so that the stream holds every epoch.
build = getenv('TESSIO_BUILD_DIR');
[positions, control, stations] = two_station_scenario(60);
control.outputMode = 2;
stations(1).outputFileName = 'base.pkt';
stations(2).outputFileName = 'rover.pkt';
[status, text] = system(sprintf('"%s/stream_record" --free-port', build));
port = str2double(text);
assert(status == 0 && port > 0, text);
stations(2).streamPort = port;
recorder = system(sprintf('"%s/stream_record" %d stream.bin 60', build, port), false, 'async');
assert(recorder > 0);

function r = simGeneratorRunStatus(varargin)
  persistent asked;
  r = 0;
  if !isempty(varargin) || !isempty(asked)
    return;
  end
  asked = true;
  for k = 1:600
    if exist('stream.bin.connected', 'file')
      break;
    end
    pause(0.05);
  end
  pause(1);  % the server's accept thread lists the client
end

% The 0x57 records of type 0 in a byte stream, each as its payload; every frame is checked.
function records = epoch_records(bytes)
  records = {};
  payload = [];
  i = 1;
  while i <= numel(bytes)
    assert(bytes(i) == 2 && bytes(i + 1) == 0, 'frame start at byte %d', i);
    len = double(bytes(i + 3));
    assert(len >= 1 && i + 5 + len <= numel(bytes), 'frame length at byte %d', i);
    data = bytes(i + 4:i + 3 + len);
    assert(double(bytes(i + 4 + len)) == mod(sum(double(bytes(i + 1:i + 3 + len))), 256));
    assert(bytes(i + 5 + len) == 3, 'ETX at byte %d', i + 5 + len);
    if bytes(i + 2) == hex2dec('57') && data(1) == 0
      page = bitshift(double(data(2)), -4);
      if page == 1
        payload = [];
      end
      payload = [payload; data(5:end)];
      if page == bitand(double(data(2)), 15)
        records{end + 1} = payload;
      end
    end
    i = i + 6 + len;
  end
end

function bytes = file_bytes(name)
  fid = fopen(name, 'rb');
  assert(fid >= 0, name);
  bytes = fread(fid, Inf, 'uint8=>uint8');
  fclose(fid);
end

out = cell(1, 32);
text = evalc('[out{:}] = tessioMex(''-z'', positions, control, stations);');
[~, status] = waitpid(recorder);
assert(WIFEXITED(status) && WEXITSTATUS(status) == 0, 'the recorder saw the stream end');

fromFile = epoch_records(file_bytes('rover.pkt'));
fromStream = epoch_records(file_bytes('stream.bin'));
assert(numel(fromFile) == 61, 'epochs in the file: %d', numel(fromFile));
assert(numel(fromStream) == numel(fromFile), 'epochs in the stream: %d', numel(fromStream));
for k = 1:numel(fromFile)
  assert(isequal(fromStream{k}, fromFile{k}), 'epoch %d', k);
  t = typecast(fromFile{k}(8:-1:1)', 'double');  % big-endian milliseconds of week
  assert(t == (positions.timeOfWeek + k - 1) * 1000, 'time of epoch %d: %.0f', k, t);
  assert(fromFile{k}(17) >= 4, 'satellites of epoch %d', k);
end
disp('station stream ok');
