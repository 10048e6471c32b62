# Hives, items, identifiers, keyword files and the label catalogue: the plain
# classes under the main window, the search and the command-line tool.
kalvor_core_sources(
  ${CMAKE_CURRENT_LIST_DIR}/ItemIdentifier.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ItemRecord.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KeywordFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HiveFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HiveOpening.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SavedList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LabelCatalogue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AlbumArchive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Thumbnails.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PackageExport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CardRules.cpp)
# A package travels in one ".zip" too, written and read by libzip.
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET GLOBAL libzip)
kalvor_core_sources(${CMAKE_CURRENT_LIST_DIR}/PackageArchive.cpp LIBS PkgConfig::LIBZIP)
