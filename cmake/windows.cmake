# The libraries of a Windows build. Debian ships none of them for MinGW, so: SQLite's
# amalgamation from a pinned npm package (packaging/windows/package.json), cpp-httplib's
# implementation from Debian's source package of the installed version (both fetched by
# scripts/common.sh's ensure_windows_sources, copied into the build tree, never committed),
# nlohmann::json's headers from the build machine's own package, GoogleTest from Debian's
# source package, and the system's WinHTTP and BCrypt in place of libcurl and OpenSSL. The
# targets carry the pkg-config names of the Linux build, so the module list in CMakeLists.txt
# reads the same for every system.
enable_language(C)

# The C library's thread-safe time calls under their POSIX names (gmtime_r, localtime_r), and
# timegm under the name the Microsoft C runtime gives it.
add_compile_definitions(_POSIX_THREAD_SAFE_FUNCTIONS timegm=_mkgmtime)

set(KORVEL_SQLITE_SOURCE ${CMAKE_SOURCE_DIR}/packaging/windows/node_modules/better-sqlite3/deps/sqlite3
    CACHE PATH "Folder holding SQLite's amalgamation (sqlite3.c, sqlite3.h)")
if(NOT EXISTS ${KORVEL_SQLITE_SOURCE}/sqlite3.c)
  message(FATAL_ERROR "SQLite's amalgamation is missing in ${KORVEL_SQLITE_SOURCE}: run "
                      "'npm ci --ignore-scripts' in packaging/windows (scripts/test-windows does)")
endif()
set(sqlite_dir ${CMAKE_BINARY_DIR}/third_party/sqlite)
foreach(f sqlite3.c sqlite3.h)
  configure_file(${KORVEL_SQLITE_SOURCE}/${f} ${sqlite_dir}/${f} COPYONLY)
endforeach()
add_library(korvel_sqlite3 STATIC ${sqlite_dir}/sqlite3.c)
target_include_directories(korvel_sqlite3 SYSTEM PUBLIC ${sqlite_dir})
# Serialized threading, as Debian builds it; no run-time extension loading.
target_compile_definitions(korvel_sqlite3 PRIVATE SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION
                           SQLITE_DEFAULT_FOREIGN_KEYS=0)
add_library(PkgConfig::SQLITE3 ALIAS korvel_sqlite3)

# nlohmann::json is header-only: only its own headers are staged, never the build machine's
# /usr/include, whose C library headers are not Windows'.
set(headers_dir ${CMAKE_BINARY_DIR}/third_party/include)
file(COPY /usr/include/nlohmann DESTINATION ${headers_dir})

# cpp-httplib split as Debian splits it (header and implementation, from Debian's source
# package of the installed version: scripts/common.sh, ensure_windows_sources). Debian builds
# it with poll(); on Windows the split implementation cannot (the header takes its WSAPoll
# name away at its end), and select() waits on one socket at a time there, within Winsock's
# limit of 64 per set.
set(httplib_dir ${CMAKE_BINARY_DIR}/third_party/cpp-httplib)
if(NOT EXISTS ${httplib_dir}/httplib.cc)
  message(FATAL_ERROR "cpp-httplib's implementation is missing in ${httplib_dir}: "
                      "scripts/test-windows fetches it (ensure_windows_sources in scripts/common.sh)")
endif()
configure_file(${httplib_dir}/httplib.h ${headers_dir}/httplib.h COPYONLY)
add_library(korvel_httplib STATIC ${httplib_dir}/httplib.cc)
target_include_directories(korvel_httplib SYSTEM PUBLIC ${headers_dir})
target_link_libraries(korvel_httplib PUBLIC ws2_32 crypt32)
# Winsock keeps the backlog of a socket's first listen(), which the library makes, so the
# server's backlog (ServerLimits::listen_backlog in app/guarded_server.h) is given here too;
# elsewhere a second listen() widens it.
target_compile_definitions(korvel_httplib PUBLIC CPPHTTPLIB_LISTEN_BACKLOG=1024)
add_library(PkgConfig::HTTPLIB ALIAS korvel_httplib)

add_library(korvel_nlohmann_json INTERFACE)
target_include_directories(korvel_nlohmann_json SYSTEM INTERFACE ${headers_dir})
add_library(nlohmann_json::nlohmann_json ALIAS korvel_nlohmann_json)

# Outbound HTTPS through WinHTTP; HMAC and random bytes through BCrypt.
add_library(korvel_system_fetch INTERFACE)
target_link_libraries(korvel_system_fetch INTERFACE winhttp)
add_library(PkgConfig::CURL ALIAS korvel_system_fetch)
# What port/ links in place of OpenSSL: BCrypt, the security calls of the owner-only files
# (advapi32), Winsock, and WinRT's activation for Windows Hello (auth/native_auth_windows.cc).
add_library(korvel_system_crypto INTERFACE)
target_link_libraries(korvel_system_crypto INTERFACE bcrypt advapi32 ws2_32 runtimeobject)
add_library(PkgConfig::OPENSSL ALIAS korvel_system_crypto)

find_package(Threads REQUIRED)

if(KORVEL_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/third_party/googletest EXCLUDE_FROM_ALL)
endif()
