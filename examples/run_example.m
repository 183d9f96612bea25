% The example job: what the library says about itself, then its options.
% Run from this folder with the built module on the path (make example does this).
outputs = cell(1, 32);
[outputs{:}] = tessioMex('-v');
[outputs{:}] = tessioMex('-h');
printf('tessioMex returned %d outputs\n', numel(outputs));
