// The compiled parts of Boost.Asio (with its OpenSSL layer) and Boost.Beast, built
// once here instead of in every file that includes them. The build defines
// BOOST_ASIO_SEPARATE_COMPILATION and BOOST_BEAST_SEPARATE_COMPILATION for all files.
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
