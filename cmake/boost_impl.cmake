# Boost.Asio and Boost.Beast in separate-compilation mode: their non-template code is
# compiled once, in tickvane_boost_impl, rather than in every file that includes
# them. The mode must be the same in every file of a program, so it is set for the
# whole build, and every target that uses Boost's headers links the implementation.
add_compile_definitions(BOOST_ASIO_SEPARATE_COMPILATION BOOST_BEAST_SEPARATE_COMPILATION)
add_library(tickvane_boost_impl STATIC ${CMAKE_SOURCE_DIR}/src/feed/boost/impl.cpp)
target_link_libraries(tickvane_boost_impl PUBLIC OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
set_property(TARGET Boost::headers APPEND PROPERTY INTERFACE_LINK_LIBRARIES tickvane_boost_impl)
