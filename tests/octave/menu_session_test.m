% A typed session: load a survey from the main menu, narrow its span, delete one satellite's
% L2 and leave. The keys come from menu_session_test.keys on standard input.
build = getenv('TESSIO_BUILD_DIR');
status = system(sprintf('"%s/make_survey_fixture" .', build));
assert(status == 0, 'fixture written');
fid = fopen('survey.dat', 'w');
fprintf(fid, 'a.dat 2\nb.dat 4\nNO_OUTPUT_FILE\n1.5\n-2.25\n3\n');
fclose(fid);

out = cell(1, 32);
text = evalc('[out{:}] = tessioMex(''-e0'');');
expected = {'LOAD SURVEY DATA FOR STATION 1 & 2', ...
            sprintf('\nStation 1 antenna: 2\n'), sprintf('\nStation 2 antenna: 4\n'), ...
            'Station 1 file name: a.dat   Loaded 10 epochs', ...
            'Data types:  L1: C/A-code     L2: P-code', ...
            'Loaded ephemeris for SVs: 5 7 ', 'Repeated IODC issues for SVs: ', ...
            'SURVEY DATA FILE START AND STOP TIMES UPDATED', 'DATA DELETION COMPLETE FOR SV 5', ...
            ' Are you sure ? [y/n] '};
for k = 1:numel(expected)
  assert(!isempty(strfind(text, expected{k})), 'missing "%s" in:\n%s', expected{k}, text);
end
assert(numel(out) == 32 && isempty(out{1}));
disp('menu session ok');
