# Picture loading: BMP and ICO by Qt, JPEG by libjpeg, WMF/EMF by the
# metafile libraries drawn by Qt SVG, GIF by libqxgraph.  The layer targets
# are made at the top, so the imported targets are made global.
find_package(Qt6 REQUIRED COMPONENTS Svg GLOBAL)
pkg_check_modules(LIBWMF REQUIRED IMPORTED_TARGET GLOBAL libwmf)
pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET GLOBAL libjpeg)
find_library(KALVOR_EMF2SVG_LIB emf2svg REQUIRED)
kalvor_core_sources(
  PictureLoader.cpp PictureLoader.h
  JpegReader.cpp JpegReader.h JpegWriter.cpp JpegWriter.h
  Metafile.cpp Metafile.h
  LIBS Kalvor::qxgraph Qt6::Svg PkgConfig::LIBWMF PkgConfig::LIBJPEG ${KALVOR_EMF2SVG_LIB})
kalvor_ui_sources(TmTouchPic.cpp TmTouchPic.h)
