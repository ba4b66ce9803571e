// Printer queues and printer device files on Linux: the queues through the
// printing system's own commands (lp, lpstat), the device files directly.

#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "plataforma.h"
#include "plataforma_impressao.h"
#include "plataforma_linux_processo.h"

namespace plataforma {
namespace {

using Relogio = std::chrono::steady_clock;

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

int msAte(PrazoImpressao prazo) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(prazo - Relogio::now()).count();
  return ms < 0 ? 0 : static_cast<int>(ms);
}

struct Execucao {
  bool lancado = false;
  bool aTempo = false;
  int estado = -1;    // exit status when it ended normally
  std::string saida;  // standard output and error together
};

// Runs a program with `entrada` on its standard input and its output
// gathered, until it ends or the time runs out (then it is killed: a queue
// command stuck on a dead printing service must not hold the request).
Execucao executar(std::string_view nome, const std::vector<std::string>& argumentos,
                  std::string_view entrada, PrazoImpressao prazo) {
  Execucao r;
  auto programa = procurarPrograma(nome);
  if (!programa) return r;
  int pEntrada[2], pSaida[2];
  if (::pipe2(pEntrada, O_CLOEXEC) != 0) return r;
  if (::pipe2(pSaida, O_CLOEXEC) != 0) {
    ::close(pEntrada[0]);
    ::close(pEntrada[1]);
    return r;
  }
  Fd escrita{pEntrada[1]}, leitura{pSaida[0]};
  ComoLancar como;
  como.entrada = pEntrada[0];
  como.saida = pSaida[1];
  pid_t pid = -1;
  int e = lancarProcesso(*programa, argumentos, como, pid);
  ::close(pEntrada[0]);
  ::close(pSaida[1]);
  if (e != 0) return r;
  r.lancado = true;
  // A program that stops reading must not stall the write past the deadline.
  ::fcntl(escrita.fd, F_SETFL, O_NONBLOCK);
  std::size_t enviados = 0;
  if (entrada.empty()) {
    ::close(escrita.fd);
    escrita.fd = -1;
  }
  bool fim = false;
  while (!fim) {
    int ms = msAte(prazo);
    if (ms == 0) break;
    pollfd p[2] = {{leitura.fd, POLLIN, 0}, {escrita.fd, POLLOUT, 0}};
    int n = ::poll(p, escrita.fd >= 0 ? 2 : 1, ms);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[4096];
      ssize_t k = ::read(leitura.fd, buf, sizeof buf);
      if (k > 0 && r.saida.size() < 16384) r.saida.append(buf, static_cast<std::size_t>(k));
      if (k == 0) fim = true;
    }
    if (escrita.fd >= 0 && (p[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t k = ::write(escrita.fd, entrada.data() + enviados, entrada.size() - enviados);
      if (k > 0) enviados += static_cast<std::size_t>(k);
      if ((k < 0 && errno != EAGAIN) || enviados == entrada.size()) {
        ::close(escrita.fd);
        escrita.fd = -1;
      }
    }
  }
  int st = 0;
  if (!fim) ::kill(pid, SIGKILL);
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  r.aTempo = fim;
  if (fim && WIFEXITED(st)) r.estado = WEXITSTATUS(st);
  return r;
}

std::string primeiraLinha(std::string s) {
  auto n = s.find('\n');
  if (n != std::string::npos) s.resize(n);
  return s;
}

}  // namespace

const char* sistemaDeImpressao() {
  return "linux";
}

std::vector<std::string> impressorasDoSistema() {
  std::vector<std::string> filas;
  auto r = executar("lpstat", {"-e"}, {}, Relogio::now() + std::chrono::seconds(3));
  if (!r.aTempo || r.estado != 0) return filas;
  std::size_t i = 0;
  while (i < r.saida.size()) {
    auto j = r.saida.find('\n', i);
    if (j == std::string::npos) j = r.saida.size();
    std::string nome = r.saida.substr(i, j - i);
    if (!nome.empty()) filas.push_back(nome);
    i = j + 1;
  }
  return filas;
}

std::string imprimirNaFila(std::string_view fila, std::string_view dados, PrazoImpressao prazo) {
  // A name beginning with "-" would read as an option of lp.
  if (fila.empty() || fila.front() == '-' || fila.find('\n') != std::string_view::npos) {
    return "Nome de fila de impressão inválido.";
  }
  auto r =
      executar("lp", {"-d", std::string(fila), "-o", "raw", "-s", "-t", "Talao"}, dados, prazo);
  if (!r.lancado) return "O sistema de impressão (CUPS) não está instalado neste computador.";
  if (!r.aTempo) return "O sistema de impressão não respondeu a tempo.";
  if (r.estado != 0) {
    std::string detalhe = primeiraLinha(r.saida);
    return "A fila \"" + std::string(fila) + "\" recusou o talão" +
           (detalhe.empty() ? std::string(".") : ": " + detalhe);
  }
  return {};
}

std::string escreverNoDispositivo(std::string_view caminho, std::string_view dados,
                                  PrazoImpressao prazo) {
  // Only a device: a path from the page must never create or overwrite a file.
  std::string c(caminho);
  if (!c.starts_with("/dev/") || c.find("/../") != std::string::npos) {
    return "O dispositivo da impressora deve ser um ficheiro em /dev (por exemplo /dev/usb/lp0).";
  }
  Fd d{::open(c.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)};
  if (d.fd < 0) {
    if (errno == ENOENT || errno == ENODEV || errno == ENXIO) {
      return "A impressora não foi encontrada em " + c + ": está ligada e com o cabo posto?";
    }
    if (errno == EACCES || errno == EPERM) return "Sem permissão para escrever em " + c + ".";
    if (errno == EBUSY) return "A impressora em " + c + " está ocupada.";
    return "Não foi possível abrir " + c + ": " + std::strerror(errno);
  }
  // The printer class driver knows about paper; other devices just refuse the ioctl.
  int estado = 0;
  if (::ioctl(d.fd, LPGETSTATUS, &estado) == 0) {
    if (estado & LP_POUTPA) return "A impressora está sem papel.";
    if (!(estado & LP_PSELECD)) return "A impressora está desligada ou fora de linha.";
  }
  std::size_t enviados = 0;
  while (enviados < dados.size()) {
    int ms = msAte(prazo);
    if (ms == 0) return "A impressora não recebeu o talão a tempo.";
    pollfd p{d.fd, POLLOUT, 0};
    int n = ::poll(&p, 1, ms);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) continue;
    ssize_t k = ::write(d.fd, dados.data() + enviados, dados.size() - enviados);
    if (k > 0) {
      enviados += static_cast<std::size_t>(k);
    } else if (k < 0 && errno != EAGAIN && errno != EINTR) {
      return "A impressora deixou de responder: " + std::string(std::strerror(errno));
    }
  }
  return {};
}

}  // namespace plataforma
