# Picture loading: BMP and ICO by the loader's DIB reader (PNG icons and
# compressed bitmaps by Qt), JPEG by libjpeg, PNG, WebP and TIFF by Qt's
# readers, HEIC and AVIF by libheif, SVG by librsvg, WMF/EMF by the metafile
# libraries drawn by librsvg, GIF by libqxgraph.  The layer targets
# are made at the top, so the imported targets are made global.
pkg_check_modules(LIBWMF REQUIRED IMPORTED_TARGET GLOBAL libwmf)
pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET GLOBAL libjpeg)
pkg_check_modules(LIBRSVG REQUIRED IMPORTED_TARGET GLOBAL librsvg-2.0)
pkg_check_modules(LIBHEIF REQUIRED IMPORTED_TARGET GLOBAL libheif)
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET GLOBAL libpng)
find_library(KALVOR_EMF2SVG_LIB emf2svg REQUIRED)
kalvor_core_sources(
  PictureLoader.cpp PictureLoader.h
  PictureFormats.cpp PictureFormats.h
  ExifOrientation.cpp ExifOrientation.h
  HeifReader.cpp HeifReader.h
  PngReader.cpp PngReader.h
  DibReader.cpp DibReader.h
  JpegReader.cpp JpegReader.h JpegWriter.cpp JpegWriter.h
  Metafile.cpp Metafile.h
  SvgDocument.cpp SvgDocument.h
  EmfRewrite.cpp EmfRewrite.h
  GifLibrary.cpp GifLibrary.h
  LIBS Kalvor::qxgraph_api ${CMAKE_DL_LIBS} PkgConfig::LIBRSVG PkgConfig::LIBWMF PkgConfig::LIBJPEG PkgConfig::LIBHEIF PkgConfig::LIBPNG ${KALVOR_EMF2SVG_LIB})
kalvor_ui_sources(TmTouchPic.cpp TmTouchPic.h)
# libqxgraph.so is loaded at run time: from the program's folder, then from
# the installation's library folder, given relative to the program.
file(RELATIVE_PATH _gif_rel_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${KALVOR_PRIVATE_LIBDIR})
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/GifLibrary.cpp DIRECTORY ${PROJECT_SOURCE_DIR}
  PROPERTIES COMPILE_DEFINITIONS KALVOR_GIF_REL_LIBDIR="${_gif_rel_lib}")
