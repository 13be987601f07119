# Puts beside the installed program what it loads on Windows and no install
# rule names: the QML modules its views import, and every DLL the program,
# those modules and its Qt plugins import, found in the build's library
# folders. Run at install time (install(CODE)), so it follows the views as
# they are when the installer is made. Expects:
#   KELVANE_DEPLOY_ROOT      the installation's root (DESTDIR included)
#   KELVANE_DEPLOY_PROGRAM   the program, relative to the root (bin/kelvane.exe)
#   KELVANE_DEPLOY_SCANNER   the host's qmlimportscanner
#   KELVANE_DEPLOY_QML_ROOT  the folder of the program's QML files
#   KELVANE_DEPLOY_QML_DIR   Qt's QML modules for Windows
#   KELVANE_DEPLOY_STYLE     the Qt Quick Controls style the program sets
#   KELVANE_DEPLOY_LIB_DIRS  folders to find DLLs in, first match wins
#   KELVANE_DEPLOY_OBJDUMP   MinGW's objdump
#   KELVANE_DEPLOY_STRIP     MinGW's strip, used when the installation is
#                            stripped (CPack's CPACK_STRIP_FILES)

set(root "${KELVANE_DEPLOY_ROOT}")
get_filename_component(bin_dir "${root}/${KELVANE_DEPLOY_PROGRAM}" DIRECTORY)

# --- the QML modules ----------------------------------------------------------
# Besides the views' own imports: those of the folder dialog Qt Quick draws
# itself when Windows' own cannot be made (the style variants aside).
file(GLOB dialog_views "${KELVANE_DEPLOY_QML_DIR}/QtQuick/Dialogs/quickimpl/qml/*.qml")
execute_process(
  COMMAND "${KELVANE_DEPLOY_SCANNER}" -rootPath "${KELVANE_DEPLOY_QML_ROOT}"
          -importPath "${KELVANE_DEPLOY_QML_DIR}" -qmlFiles ${dialog_views}
  OUTPUT_VARIABLE scan RESULT_VARIABLE scanned ERROR_VARIABLE scan_errors)
if(NOT scanned EQUAL 0)
  message(FATAL_ERROR "qmlimportscanner failed: ${scan_errors}")
endif()
string(JSON count LENGTH "${scan}")
set(module_dirs)
if(count GREATER 0)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON path ERROR_VARIABLE no_path GET "${scan}" ${i} path)
    if(no_path OR NOT path OR NOT IS_DIRECTORY "${path}")
      continue() # the program's own module, built into it
    endif()
    file(RELATIVE_PATH relative "${KELVANE_DEPLOY_QML_DIR}" "${path}")
    if(relative MATCHES "^\\.\\.")
      continue()
    endif()
    # QtQuick.Controls names every style as an optional import; only the
    # one the program sets is loaded.
    string(JSON name GET "${scan}" ${i} name)
    if((name MATCHES "^QtQuick\\.Controls\\.([^.]+)" AND NOT CMAKE_MATCH_1 STREQUAL "impl"
        AND NOT CMAKE_MATCH_1 STREQUAL "${KELVANE_DEPLOY_STYLE}") OR name STREQUAL "QtQuick.NativeStyle")
      continue()
    endif()
    list(APPEND module_dirs "${relative}")
  endforeach()
endif()
list(REMOVE_DUPLICATES module_dirs)
list(SORT module_dirs)

# A module's folder holds its qmldir, its plugin and the QML files it names;
# a folder inside it with a qmldir of its own is another module, taken only
# when it is imported too. Type descriptions are for tools, not for running.
set(qml_plugins)
foreach(relative IN LISTS module_dirs)
  set(from "${KELVANE_DEPLOY_QML_DIR}/${relative}")
  set(to "${root}/qml/${relative}")
  file(GLOB_RECURSE files RELATIVE "${from}" "${from}/*")
  foreach(file IN LISTS files)
    get_filename_component(sub "${file}" DIRECTORY)
    set(nested FALSE)
    set(walk "${sub}")
    while(walk)
      if(EXISTS "${from}/${walk}/qmldir")
        set(nested TRUE)
        break()
      endif()
      get_filename_component(walk "${walk}" DIRECTORY)
    endwhile()
    # Files for another style ("+Material/...") are chosen only under it.
    if(file MATCHES "(^|/)\\+([^/]+)/" AND NOT CMAKE_MATCH_2 STREQUAL "${KELVANE_DEPLOY_STYLE}")
      continue()
    endif()
    if(nested OR file MATCHES "\\.qmltypes$")
      continue()
    endif()
    file(INSTALL "${from}/${file}" DESTINATION "${to}/${sub}")
    if(file MATCHES "\\.dll$")
      list(APPEND qml_plugins "${to}/${file}")
    endif()
  endforeach()
endforeach()

# --- the DLLs -------------------------------------------------------------------
function(kelvane_imports file out)
  execute_process(COMMAND "${KELVANE_DEPLOY_OBJDUMP}" -p "${file}"
                  OUTPUT_VARIABLE dump RESULT_VARIABLE dumped)
  if(NOT dumped EQUAL 0)
    message(FATAL_ERROR "objdump cannot read ${file}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\n]+" lines "${dump}")
  set(names)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "DLL Name: " "" name "${line}")
    string(STRIP "${name}" name)
    list(APPEND names "${name}")
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE plugins "${root}/plugins/*.dll")
set(queue "${root}/${KELVANE_DEPLOY_PROGRAM}" ${plugins} ${qml_plugins})
set(seen)
set(from_windows)
while(queue)
  list(POP_FRONT queue file)
  kelvane_imports("${file}" names)
  foreach(name IN LISTS names)
    string(TOLOWER "${name}" key)
    if(key IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${key}")
    set(found "")
    foreach(dir IN LISTS KELVANE_DEPLOY_LIB_DIRS)
      if(EXISTS "${dir}/${name}")
        set(found "${dir}/${name}")
        break()
      endif()
    endforeach()
    if(found)
      file(INSTALL "${found}" DESTINATION "${bin_dir}")
      list(APPEND queue "${found}")
    else()
      # Not built here: a part of Windows itself (KERNEL32, USER32, the
      # api-ms-win-* sets). The installer's check holds these against the
      # DLLs a Windows installation has.
      list(APPEND from_windows "${name}")
    endif()
  endforeach()
endwhile()
# Debian's MinGW runtime and the kit's Qt keep their debugging sections,
# half of their size; the program itself is stripped by its install rule.
if(CMAKE_INSTALL_DO_STRIP)
  file(GLOB_RECURSE binaries "${root}/*.dll")
  foreach(file IN LISTS binaries)
    execute_process(COMMAND "${KELVANE_DEPLOY_STRIP}" --strip-debug "${file}" RESULT_VARIABLE stripped)
    if(NOT stripped EQUAL 0)
      message(FATAL_ERROR "strip failed on ${file}")
    endif()
  endforeach()
endif()

list(SORT from_windows CASE INSENSITIVE)
message(STATUS "Taken from Windows: ${from_windows}")
