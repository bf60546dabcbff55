# The manual pages tessaly(1) and tessaly-cli(1), made when the build is configured. Their
# options (and exit statuses) come from src/frontend/usage.txt and src/cli/usage.txt, the
# texts that "tessaly --help" and "tessaly-cli --help" print, so the two never differ. The
# pages are installed compressed.
include(GNUInstallDirs)

# Roff for one line of text: backslashes and minus signs escaped.
function(tessaly_roff_text out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Reads the "Options:", "Arguments:" and "Exit status:" blocks of a --help text into roff
# paragraphs, in PREFIX_OPTIONS, PREFIX_ARGUMENTS and PREFIX_EXIT_STATUS. An option line is
# "  -w WIDTH  text", "  -w, --width <W>  text" or "  --help  text"; an argument line
# "  FILE  text"; a status line "  0  text"; a line indented further goes on with the
# entry above it.
function(tessaly_usage_to_roff usage_file prefix)
  file(STRINGS ${usage_file} lines)
  set(section "")
  set(options "")
  set(arguments "")
  set(status "")
  foreach(line IN LISTS lines)
    if(line STREQUAL "Options:")
      set(section options)
    elseif(line STREQUAL "Arguments:")
      set(section arguments)
    elseif(line STREQUAL "Exit status:")
      set(section status)
    elseif(line MATCHES "^    +([^ ].*)$" AND section)
      tessaly_roff_text(text "${CMAKE_MATCH_1}")
      string(APPEND ${section} "\n${text}")
    elseif(section STREQUAL "options" AND
           line MATCHES "^  (-[^ ,]+)(, (--[^ ]+))?( <?([A-Za-z]+)>?)?  +(.*)$")
      set(name "${CMAKE_MATCH_1}")
      set(long "${CMAKE_MATCH_3}")
      set(arg "${CMAKE_MATCH_5}")
      tessaly_roff_text(name "${name}")
      tessaly_roff_text(long "${long}")
      tessaly_roff_text(text "${CMAKE_MATCH_6}")
      if(long AND arg)
        set(head ".BI \"${name}, ${long} \" ${arg}")
      elseif(arg)
        set(head ".BI ${name} \" ${arg}\"")
      elseif(long)
        set(head ".B \"${name}, ${long}\"")
      else()
        set(head ".B ${name}")
      endif()
      string(APPEND options "\n.TP\n${head}\n${text}")
    elseif(section STREQUAL "arguments" AND line MATCHES "^  ([A-Z]+)  +(.*)$")
      tessaly_roff_text(text "${CMAKE_MATCH_2}")
      string(APPEND arguments "\n.TP\n.I ${CMAKE_MATCH_1}\n${text}")
    elseif(section STREQUAL "status" AND line MATCHES "^  ([0-9]+)  (.*)$")
      tessaly_roff_text(text "${CMAKE_MATCH_2}")
      string(APPEND status "\n.TP\n.B ${CMAKE_MATCH_1}\n${text}")
    elseif(NOT line MATCHES "^ ")
      set(section "")
    endif()
  endforeach()
  foreach(part options arguments status)
    string(STRIP "${${part}}" ${part})
  endforeach()
  set(${prefix}_OPTIONS "${options}" PARENT_SCOPE)
  set(${prefix}_ARGUMENTS "${arguments}" PARENT_SCOPE)
  set(${prefix}_EXIT_STATUS "${status}" PARENT_SCOPE)
endfunction()

set(TESSALY_DATA_DIR ${CMAKE_INSTALL_FULL_DATADIR}/tessaly)
# The date of the pages: SOURCE_DATE_EPOCH when set, for a reproducible build.
string(TIMESTAMP TESSALY_MAN_DATE "%Y-%m-%d" UTC)
set(TESSALY_MAN_PAGES "")
foreach(page tessaly tessaly-cli)
  if(page STREQUAL "tessaly")
    set(usage ${PROJECT_SOURCE_DIR}/src/frontend/usage.txt)
  else()
    set(usage ${PROJECT_SOURCE_DIR}/src/cli/usage.txt)
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${usage})
  tessaly_usage_to_roff(${usage} TESSALY_MAN)
  set(man ${PROJECT_BINARY_DIR}/man/${page}.1)
  configure_file(${PROJECT_SOURCE_DIR}/man/${page}.1.in ${man} @ONLY)
  # gzip -n: no name and no time stamp in the compressed file.
  add_custom_command(OUTPUT ${man}.gz
    COMMAND gzip -9nc ${man} > ${man}.gz
    DEPENDS ${man}
    COMMENT "Compressing ${page}.1")
  list(APPEND TESSALY_MAN_PAGES ${man}.gz)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${TESSALY_MAN_PAGES})
install(FILES ${TESSALY_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
