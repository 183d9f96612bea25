# Writes tessioMex.m, the help text of the module (`help tessioMex` in Octave or MATLAB), from
# the README's section between the markers "<!-- tessioMex help -->" and
# "<!-- end of tessioMex help -->": the same text, each line a comment line.
# cmake -DREADME=README.md -DOUT=build/tessioMex.m -P scripts/help_text.cmake
file(READ "${README}" text)
string(FIND "${text}" "<!-- tessioMex help -->" begin)
string(FIND "${text}" "<!-- end of tessioMex help -->" end)
if(begin EQUAL -1 OR end LESS begin)
  message(FATAL_ERROR "${README}: no tessioMex help section")
endif()
string(LENGTH "<!-- tessioMex help -->\n" skip)
math(EXPR begin "${begin} + ${skip}")
math(EXPR length "${end} - ${begin}")
string(SUBSTRING "${text}" ${begin} ${length} section)
string(STRIP "${section}" section)
# One comment line per line; a lone % keeps blank lines inside the one help block.
string(REPLACE "\n" "\n%   " section "%   ${section}\n")
string(REGEX REPLACE "%   \n" "%\n" section "${section}")
string(REGEX REPLACE "\n%   $" "\n" section "${section}")
set(help "% TESSIOMEX  the Tessio GNSS survey post-processor (MEX module tessioMex.mex)\n%\n")
string(APPEND help "${section}")
file(WRITE "${OUT}.new" "${help}")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
