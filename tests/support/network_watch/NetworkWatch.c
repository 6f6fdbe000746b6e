/* A library of the tests' own, loaded into the program with LD_PRELOAD: it writes one line per name
 * look-up and per connection, datagram or bind the process makes to the file named by
 * $QUENDAL_NETWORK_WATCH_LOG, then lets the call go on to the C library unchanged.
 *
 *   lookup <name>                getaddrinfo, getaddrinfo_a, gethostbyname, gethostbyname2 (and _r)
 *   connect|sendto|bind inet <address>   IPv4 and IPv6 addresses, numeric
 *   connect|sendto|bind unix <path>      local sockets ("@name" for an abstract one)
 *
 * The test reads the lines after the program has ended. Plain C without the sanitizers: it sits below
 * the sanitizer's own interceptors of the same calls (which find it as the next definition). */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

static void networkWatchWrite(const char* line) {
    const char* path = getenv("QUENDAL_NETWORK_WATCH_LOG");
    if (!path || !*path) return;
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    /* One write per line: lines of several threads do not mix. */
    ssize_t ignored = write(fd, line, strlen(line));
    (void)ignored;
    close(fd);
}

static void networkWatchLookup(const char* name) {
    char line[1100];
    snprintf(line, sizeof line, "lookup %.1024s\n", name ? name : "(null)");
    networkWatchWrite(line);
}

static void networkWatchAddress(const char* call, const struct sockaddr* address, socklen_t length) {
    char text[INET6_ADDRSTRLEN + 120] = "";
    char line[sizeof text + 32];
    if (!address || length < (socklen_t)sizeof(sa_family_t)) return;
    if (address->sa_family == AF_INET && length >= (socklen_t)sizeof(struct sockaddr_in)) {
        inet_ntop(AF_INET, &((const struct sockaddr_in*)address)->sin_addr, text, sizeof text);
        snprintf(line, sizeof line, "%s inet %s\n", call, text);
    } else if (address->sa_family == AF_INET6 && length >= (socklen_t)sizeof(struct sockaddr_in6)) {
        inet_ntop(AF_INET6, &((const struct sockaddr_in6*)address)->sin6_addr, text, sizeof text);
        snprintf(line, sizeof line, "%s inet %s\n", call, text);
    } else if (address->sa_family == AF_UNIX) {
        const struct sockaddr_un* local = (const struct sockaddr_un*)address;
        size_t size = (size_t)length - offsetof(struct sockaddr_un, sun_path);
        if (size > sizeof local->sun_path) size = sizeof local->sun_path;
        if (size > 0 && local->sun_path[0] == '\0') {
            snprintf(line, sizeof line, "%s unix @%.*s\n", call, (int)(size - 1), local->sun_path + 1);
        } else {
            snprintf(line, sizeof line, "%s unix %.*s\n", call, (int)strnlen(local->sun_path, size),
                     local->sun_path);
        }
    } else {
        snprintf(line, sizeof line, "%s family %d\n", call, (int)address->sa_family);
    }
    networkWatchWrite(line);
}

#define NETWORK_WATCH_NEXT(type, name) ((type)dlsym(RTLD_NEXT, name))

int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints, struct addrinfo** res) {
    networkWatchLookup(node);
    return NETWORK_WATCH_NEXT(int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**),
                              "getaddrinfo")(node, service, hints, res);
}

int getaddrinfo_a(int mode, struct gaicb* list[], int count, struct sigevent* notification) {
    for (int i = 0; i < count; ++i)
        if (list[i]) networkWatchLookup(list[i]->ar_name);
    return NETWORK_WATCH_NEXT(int (*)(int, struct gaicb**, int, struct sigevent*), "getaddrinfo_a")(
        mode, list, count, notification);
}

struct hostent* gethostbyname(const char* name) {
    networkWatchLookup(name);
    return NETWORK_WATCH_NEXT(struct hostent * (*)(const char*), "gethostbyname")(name);
}

struct hostent* gethostbyname2(const char* name, int family) {
    networkWatchLookup(name);
    return NETWORK_WATCH_NEXT(struct hostent * (*)(const char*, int), "gethostbyname2")(name, family);
}

int gethostbyname_r(const char* name, struct hostent* entry, char* buffer, size_t length,
                    struct hostent** result, int* error) {
    networkWatchLookup(name);
    return NETWORK_WATCH_NEXT(int (*)(const char*, struct hostent*, char*, size_t, struct hostent**, int*),
                              "gethostbyname_r")(name, entry, buffer, length, result, error);
}

int gethostbyname2_r(const char* name, int family, struct hostent* entry, char* buffer, size_t length,
                     struct hostent** result, int* error) {
    networkWatchLookup(name);
    return NETWORK_WATCH_NEXT(
        int (*)(const char*, int, struct hostent*, char*, size_t, struct hostent**, int*),
        "gethostbyname2_r")(name, family, entry, buffer, length, result, error);
}

int connect(int fd, const struct sockaddr* address, socklen_t length) {
    networkWatchAddress("connect", address, length);
    return NETWORK_WATCH_NEXT(int (*)(int, const struct sockaddr*, socklen_t), "connect")(fd, address,
                                                                                          length);
}

int bind(int fd, const struct sockaddr* address, socklen_t length) {
    networkWatchAddress("bind", address, length);
    return NETWORK_WATCH_NEXT(int (*)(int, const struct sockaddr*, socklen_t), "bind")(fd, address, length);
}

ssize_t sendto(int fd, const void* bytes, size_t size, int flags, const struct sockaddr* address,
               socklen_t length) {
    networkWatchAddress("sendto", address, length);
    return NETWORK_WATCH_NEXT(ssize_t(*)(int, const void*, size_t, int, const struct sockaddr*, socklen_t),
                              "sendto")(fd, bytes, size, flags, address, length);
}

ssize_t sendmsg(int fd, const struct msghdr* message, int flags) {
    if (message)
        networkWatchAddress("sendto", (const struct sockaddr*)message->msg_name, message->msg_namelen);
    return NETWORK_WATCH_NEXT(ssize_t(*)(int, const struct msghdr*, int), "sendmsg")(fd, message, flags);
}

int sendmmsg(int fd, struct mmsghdr* messages, unsigned int count, int flags) {
    for (unsigned int i = 0; messages && i < count; ++i)
        networkWatchAddress("sendto", (const struct sockaddr*)messages[i].msg_hdr.msg_name,
                            messages[i].msg_hdr.msg_namelen);
    return NETWORK_WATCH_NEXT(int (*)(int, struct mmsghdr*, unsigned int, int), "sendmmsg")(fd, messages,
                                                                                            count, flags);
}
