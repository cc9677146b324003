# Writes the service worker (sw.js) and the list of the files to host
# (dist-files.txt) into the build folder OUT, once the files in FILES are
# there: the cache's name is made from their contents, so that each build
# has its own.
#   cmake -DOUT=DIR -DSW=web/sw.js -DFILES=a,b -P web/stamp.cmake
string(REPLACE "," ";" FILES "${FILES}")
set(sums "")
set(quoted "")
foreach(f IN LISTS FILES)
  file(SHA256 ${OUT}/${f} sum)
  string(APPEND sums "${f} ${sum}\n")
  list(APPEND quoted "'${f}'")
endforeach()
string(SHA256 QBX_BUILD "${sums}")
string(SUBSTRING ${QBX_BUILD} 0 16 QBX_BUILD)
# The folder itself too: the address the page is opened at.
list(PREPEND quoted "'./'")
list(JOIN quoted ", " QBX_FILES)
configure_file(${SW} ${OUT}/sw.js @ONLY)
list(APPEND FILES sw.js)
list(JOIN FILES "\n" lines)
file(WRITE ${OUT}/dist-files.txt "${lines}\n")
