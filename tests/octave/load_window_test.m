% "-c" holds for later calls: a call that only sets it (with "-v") limits what the next call,
% given no "-c", loads from the menu. Keys: load_window_test.keys.
build = getenv('TESSIO_BUILD_DIR');
assert(system(sprintf('"%s/make_survey_fixture" .', build)) == 0);
fid = fopen('survey.dat', 'w');
fprintf(fid, 'a.dat\nb.dat\nNO_OUTPUT_FILE\n');
fclose(fid);
out = cell(1, 32);
[out{:}] = tessioMex('-c102,105', '-v');
text = evalc('[out{:}] = tessioMex(''-e0'');');
assert(!isempty(strfind(text, 'Station 1 file name: a.dat   Loaded 4 epochs')), text);
assert(!isempty(strfind(text, 'Station 2 file name: b.dat   Loaded 4 epochs')), text);
[out{:}] = tessioMex('-c0,0', '-v');
text = evalc('[out{:}] = tessioMex(''-e0'');');
assert(!isempty(strfind(text, 'Station 1 file name: a.dat   Loaded 10 epochs')), text);
disp('load window ok');
