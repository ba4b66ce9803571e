// The cloud service's public web address, the one people type into a
// browser: the link page names its host and the new-version warning links
// to its installer. A build for another service sets the CMake cache
// variable TAVIK_CAIXA_WEB, which replaces the value on this line when the
// page is joined (cmake/join-page.cmake).
const CX_WEB = 'https://taviksoftware.ao';
