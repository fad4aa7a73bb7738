# The analytics widgets of the product detail: the row of analytics cards and the sales charts
# panel (QtCharts). The detail joins them with one line each.
find_package(Qt6 REQUIRED COMPONENTS Gui Widgets Charts)
add_library(XQProductsAnalyticsUI STATIC
  XQWooAnalyticsCards.cpp
  ProductAnalyticsPanel.cpp
)
# No moc: the widgets have no signals of their own (and moc trips over the C++20 headers
# that QtCharts puts on the include path).
target_include_directories(XQProductsAnalyticsUI PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(XQProductsAnalyticsUI
  PUBLIC XQProductsCore XQUIControls Qt6::Widgets Qt6::Charts)

# Their pages of the gallery (listed in gallery/CMakeLists.txt).
add_library(XQProductsAnalyticsGallery STATIC AnalyticsGalleryPages.cpp)
target_link_libraries(XQProductsAnalyticsGallery PUBLIC XQProductsAnalyticsUI XQGallery)
