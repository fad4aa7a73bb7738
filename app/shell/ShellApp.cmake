# The application proper: the store manager, the window and its screens, and the program.
# It needs the shop library, the coupon store and the view kit.

find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Test)

# The store manager: QtCore only, so its tests need no widgets.
add_library(XQShellManager STATIC
  XQShopListFile.cpp
  XQShopSecrets.cpp
  XQShopSecretsLedger.cpp
  XQShopStoreFactory.cpp
  XQWooStoreManager.cpp
)
set_target_properties(XQShellManager PROPERTIES AUTOMOC ON)
target_include_directories(XQShellManager PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(XQShellManager PUBLIC xq_settings XQShellCore XQWoo XQCouponsCore Qt6::Core)


# The window and its screens.
add_library(XQShellUI STATIC
  XQAppEnvironment.h
  XQWooStoreTitleForListView.cpp
  XQStoreSelectionFade.h
  XQStoreSelectionFade.cpp
  XQWooStoreInfoView.cpp
  XQShellViewHelpers.h
  EmptyStateView.cpp
  DetailToolbar.cpp
  SidebarView.cpp
  MainDetailView.cpp
  XQWooStoreManagerView.cpp
  XQWooTestApp.cpp
)
set_target_properties(XQShellUI PROPERTIES AUTOMOC ON)
target_include_directories(XQShellUI PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(XQShellUI PUBLIC XQShellManager XQExtraData XQViewKit XQUIControls Qt6::Widgets)

# The window's pages of the gallery (xq-gallery, in gallery/, links them).
add_library(XQShellGallery STATIC ShellGalleryPages.cpp)
# The local test shop serves the icon the rows of a page load; it stays out of the application.
target_link_libraries(XQShellGallery PUBLIC XQShellUI XQGallery PRIVATE xq_testshop Qt6::Test)

include(${CMAKE_CURRENT_SOURCE_DIR}/tests/ShellApp.cmake)
