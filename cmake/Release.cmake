# The release being built. Its version is the project's; the changelog's
# latest entry must be for that version, and gives the release date that the
# manual page and the software-centre metadata carry. A downstream build that
# keeps a changelog of its own turns the check off: the date is then its
# latest entry's still.
option(WRENFOLD_CHECK_CHANGELOG_VERSION
    "Fail unless the latest entry of debian/changelog is for the project's version" ON)
set(WRENFOLD_CHANGELOG ${PROJECT_SOURCE_DIR}/debian/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${WRENFOLD_CHANGELOG})
file(STRINGS ${WRENFOLD_CHANGELOG} changelog_lines)

list(GET changelog_lines 0 latest_entry)
if(WRENFOLD_CHECK_CHANGELOG_VERSION)
    if(NOT latest_entry MATCHES "^${PROJECT_NAME} \\(([^)]+)\\) ")
        message(FATAL_ERROR "${WRENFOLD_CHANGELOG} does not begin with an entry for ${PROJECT_NAME}")
    endif()
    if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
        message(FATAL_ERROR "The latest changelog entry is for ${CMAKE_MATCH_1}, the project is ${PROJECT_VERSION}: "
                            "add an entry for ${PROJECT_VERSION} to ${WRENFOLD_CHANGELOG}, or configure a "
                            "downstream build with -DWRENFOLD_CHECK_CHANGELOG_VERSION=OFF")
    endif()
endif()

# The entry's closing line: " -- Name <address>  Tue, 22 Dec 2026 07:00:00 +0000".
list(FILTER changelog_lines INCLUDE REGEX "^ -- ")
list(GET changelog_lines 0 latest_trailer)
if(NOT latest_trailer MATCHES ">  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    message(FATAL_ERROR "The latest changelog entry has no date: ${latest_trailer}")
endif()
set(day ${CMAKE_MATCH_1})
set(year ${CMAKE_MATCH_3})
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months ${CMAKE_MATCH_2} month_index)
math(EXPR month "${month_index} + 1")
foreach(part day month)
    string(REGEX REPLACE "^([0-9])$" "0\\1" ${part} ${${part}})
endforeach()
set(WRENFOLD_RELEASE_DATE ${year}-${month}-${day})
