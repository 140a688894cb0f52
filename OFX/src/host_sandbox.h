#pragma once
// Whether the video host runs in an application sandbox, as its environment tells: the sandbox's
// container id is set, or the home folder lies inside a container. Neither holds on Linux unless a
// test sets them.
bool host_is_sandboxed();
