#!/bin/sh
# Installs the Debian 12 packages the project builds, runs and tests with.
set -eu
as_root=""
[ "$(id -u)" -eq 0 ] || as_root="sudo"
export DEBIAN_FRONTEND=noninteractive
$as_root apt-get update -q
$as_root apt-get install -y -q \
    build-essential cmake ninja-build pkg-config \
    qt6-base-dev \
    libopenmpt-dev libsdl2-dev liburing-dev \
    googletest libgtest-dev \
    xvfb xauth x11-utils imagemagick fonts-dejavu-core \
    weston qt6-wayland \
    rsync \
    ntfs-3g exfat-fuse exfatprogs dosfstools fusefat xfsprogs btrfs-progs \
    clang libclang-rt-14-dev file \
    lintian devscripts appstream appstream-util desktop-file-utils \
    git debhelper clang-format
