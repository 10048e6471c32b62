# The thumbnail viewer and the projector, with their drawing arithmetic.
kalvor_core_sources(SlideGeometry.cpp SlideGeometry.h)
kalvor_ui_sources(TFormView.cpp TFormView.h TFormProjector.cpp TFormProjector.h)
