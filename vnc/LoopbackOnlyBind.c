// Preloaded into the tool when scripts/run.sh serves its window over VNC. Qt 6.4's VNC
// platform listens on every address of the machine and has no option to choose one; this
// turns a bind() to the wildcard address into one to loopback, so the window is reachable
// only from this machine (or through an SSH tunnel to it).
#define _GNU_SOURCE
#include <dlfcn.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>

typedef int (*BindFunction)(int, const struct sockaddr*, socklen_t);

static int nextBind(int fd, const struct sockaddr* address, socklen_t length) {
    static BindFunction next;
    if (!next)
        next = (BindFunction)dlsym(RTLD_NEXT, "bind");
    return next(fd, address, length);
}

static int bindLoopback4(int fd, const struct sockaddr_in* wildcard) {
    struct sockaddr_in loopback = *wildcard;
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return nextBind(fd, (const struct sockaddr*)&loopback, sizeof loopback);
}

// Qt listens on a dual-stack socket; on one that takes IPv4 too, 127.0.0.1 is written as
// the mapped address ::ffff:127.0.0.1, since ::1 would refuse IPv4 clients.
static int bindLoopback6(int fd, const struct sockaddr_in6* wildcard) {
    struct sockaddr_in6 loopback = *wildcard;
    int v6Only = 0;
    socklen_t size = sizeof v6Only;
    if (getsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6Only, &size) == 0 && v6Only) {
        loopback.sin6_addr = in6addr_loopback;
    } else {
        static const unsigned char mapped[16] = {0, 0, 0,    0,    0,   0, 0, 0,
                                                 0, 0, 0xff, 0xff, 127, 0, 0, 1};
        memcpy(&loopback.sin6_addr, mapped, sizeof mapped);
    }
    return nextBind(fd, (const struct sockaddr*)&loopback, sizeof loopback);
}

int bind(int fd, const struct sockaddr* address, socklen_t length) {
    if (address && address->sa_family == AF_INET && length >= sizeof(struct sockaddr_in)) {
        const struct sockaddr_in* in4 = (const struct sockaddr_in*)address;
        if (in4->sin_addr.s_addr == htonl(INADDR_ANY))
            return bindLoopback4(fd, in4);
    } else if (address && address->sa_family == AF_INET6 && length >= sizeof(struct sockaddr_in6)) {
        const struct sockaddr_in6* in6 = (const struct sockaddr_in6*)address;
        if (memcmp(&in6->sin6_addr, &in6addr_any, sizeof in6addr_any) == 0)
            return bindLoopback6(fd, in6);
    }
    return nextBind(fd, address, length);
}
