# Source labels: the look-up of a card's source and the label catalogue's
# editing in the core; the path editor, the input dialog, the folder picker
# and the resolution with its messages in the window layer. The bulk
# collection: the walk, the content index and the item maker in the core, its
# dialog in the window layer.
# The file-system label of a mounted device is read by libblkid where the
# by-label links are missing (containers, minimal systems).
pkg_check_modules(BLKID REQUIRED IMPORTED_TARGET GLOBAL blkid)
kalvor_core_sources(SourceLookup.h SourceLookup.cpp LabelEditor.h LabelEditor.cpp NewItem.h NewItem.cpp
  CollectWalk.h CollectWalk.cpp ContentIndex.h ContentIndex.cpp Collector.h Collector.cpp
  FoundFilesModel.h FoundFilesModel.cpp
  LIBS PkgConfig::BLKID)
# The wizard's pictures are SVG drawings of the program's own, drawn by librsvg.
kalvor_ui_sources(
  TFormInput.h TFormInput.cpp
  BrowseForFolder.h BrowseForFolder.cpp
  ResolveSource.h ResolveSource.cpp
  TFormPathEdit.h TFormPathEdit.cpp
  TFormWizard.h TFormWizard.cpp
  WizardArt.h WizardArt.cpp
  TFormCollect.h TFormCollect.cpp)
