# Cross build for 64-bit ARM, the phones' processor, with Debian's cross
# compiler and the arm64 libraries installed beside the host's (multiarch).
# The tests run under user-mode QEMU with the cross compiler's C library,
# loader and C++ runtime, then the multiarch libraries. The cross C library
# comes first: Debian builds it apart from the arm64 libc6, and its loader
# with the other's libc.so hangs creating a thread. scripts/arm64.sh sets it
# all up and runs the tests.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu
  -E LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib:/usr/lib/aarch64-linux-gnu)
# pkg-config reads the arm64 libraries' files only, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
