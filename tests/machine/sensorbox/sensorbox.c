// SPDX-License-Identifier: GPL-2.0 OR MIT
/*
 * sensorbox: four serial-core ports, /dev/ttyS0 to /dev/ttyS3 (the 8250's name and numbers;
 * the 8250 driver's own ports must be off, 8250.nr_uarts=0), each with a sensor box on its
 * DSR and CTS inputs. Each input is a square wave of a set frequency (or held on or off), timed
 * by an hrtimer of the port. A port is a PC's 8250 by default: an edge sets its line's delta
 * bit, and the modem status interrupt, served at once, counts each delta bit once in icount
 * (DSR directly, CTS through uart_handle_cts_change) and wakes the TIOCMIWAIT waiters, while
 * UART_IER_MSI is set and OUT2 is high; with OUT2 low the delta bits wait for a read of the
 * lines (get_mctrl), as serial8250_modem_status counts them. Loop-back connects DSR to DTR
 * and CTS to RTS and the box to nothing. With sample_us set, a port is a USB adapter instead:
 * its lines are sampled that often and changes reported and counted only then. Open, close,
 * termios and TIOCEXCL are the serial core's own. No data moves: what is written is dropped,
 * nothing is ever received.
 *
 * Per port, in /sys/class/tty/ttySn/:
 *   dsr_hz, cts_hz  the input now: a frequency in hertz (up to 3 decimals), "on" or "off"
 *                   (0 is off); a write sets it at once and ends a script
 *   script          steps "DSR:CTS:SECONDS ..." (the last one's SECONDS may be left out: the
 *                   last step holds); the first step starts at the write, each next one
 *                   exactly when the one before has lasted its seconds
 *   step            the number of the step in force, from 0
 *   late_us         how late an edge came at most, after its due time (the timer's latency);
 *                   a write of 0 starts again
 *   sample_us       0: an 8250; else the microseconds between a USB adapter's reports
 *
 * A wave starts off and rises half a period after it is set. Edges are due at exact times
 * from the start of the wave; a timer that runs late delivers each due edge in turn, and the
 * edges of one late tick merge into one change per line, as an interrupt served late does.
 */
#include <linux/ctype.h>
#include <linux/hrtimer.h>
#include <linux/kernel.h>
#include <linux/major.h>
#include <linux/math64.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/serial.h>
#include <linux/serial_core.h>
#include <linux/tty.h>

#define BOX_PORTS 4
#define BOX_MAX_STEPS 32
/* Above the count limit of a gate (32,767), low enough for an emulated guest. */
#define BOX_MAX_MHZ (40000ULL * 1000)
#define NS_PER_HALF_MHZ 500000000000ULL /* half a period of 1 mHz, in ns */
#define BOX_MAX_SAMPLE_US 1000000ULL

enum box_level { BOX_OFF, BOX_ON, BOX_WAVE }; /* zero: off */

struct box_setting {
	enum box_level kind;
	u64 mhz; /* BOX_WAVE only */
};

struct box_step {
	struct box_setting dsr, cts;
	u64 ns; /* 0: holds */
};

struct box_input {
	struct box_setting set;
	bool on;
	ktime_t start; /* of the wave */
	u64 edges; /* since start */
	ktime_t next; /* KTIME_MAX: none due */
};

struct box_port {
	struct uart_port port;
	struct hrtimer timer;
	struct mutex change; /* serialises the writers of the settings */
	bool open; /* from startup to shutdown */
	bool ms_enabled; /* the 8250's UART_IER_MSI */
	unsigned int mctrl; /* the outputs as last set: TIOCM_DTR, _RTS, _OUT1, _OUT2, _LOOP */
	unsigned int msr; /* the inputs as the port reports them: TIOCM_DSR, TIOCM_CTS */
	unsigned int delta; /* the inputs changed since the status was last read */
	u64 sample_ns; /* 0: an 8250; else the inputs are sampled and reported this often */
	ktime_t sample_next; /* KTIME_MAX: no sampling */
	struct box_input dsr, cts;
	struct box_step steps[BOX_MAX_STEPS];
	unsigned int nsteps, step;
	ktime_t step_end; /* KTIME_MAX: the step holds */
	s64 late_max; /* ns */
};

static struct box_port box_ports[BOX_PORTS];

static ktime_t box_edge_time(const struct box_input *in, u64 edge)
{
	return ktime_add_ns(in->start,
			    mul_u64_u64_div_u64(edge, NS_PER_HALF_MHZ, in->set.mhz));
}

/* What the port's inputs carry: the box's waves, or in loop-back DTR and RTS. */
static unsigned int box_lines(const struct box_port *box)
{
	if (box->mctrl & TIOCM_LOOP)
		return (box->mctrl & TIOCM_DTR ? TIOCM_DSR : 0) |
		       (box->mctrl & TIOCM_RTS ? TIOCM_CTS : 0);
	return (box->dsr.on ? TIOCM_DSR : 0) | (box->cts.on ? TIOCM_CTS : 0);
}

/* The status register takes the lines: a change sets the line's delta bit, which stays set
 * until the status is read, however many changes come before. */
static void box_latch(struct box_port *box)
{
	unsigned int now = box_lines(box);

	box->delta |= now ^ box->msr;
	box->msr = now;
}

/* A read of the status, as serial8250_modem_status: each delta bit is one change of its line,
 * counted if 'count', and cleared. */
static void box_read_status(struct box_port *box, bool count)
{
	struct uart_port *port = &box->port;
	unsigned int delta = box->delta;

	box->delta = 0;
	if (!delta || !count || !port->state)
		return;
	if (delta & TIOCM_DSR)
		port->icount.dsr++;
	if (delta & TIOCM_CTS)
		uart_handle_cts_change(port, box->msr & TIOCM_CTS);
	wake_up_interruptible(&port->state->port.delta_msr_wait);
}

/* An 8250's modem status interrupt: raised by a delta bit while UART_IER_MSI is set, and it
 * reaches the processor only while OUT2 is high (a PC's UART gates its interrupt line with
 * it). A sampling port reports at its samples alone. */
static void box_interrupt(struct box_port *box)
{
	if (!box->sample_ns && box->ms_enabled && (box->mctrl & TIOCM_OUT2))
		box_read_status(box, true);
}

/* An edge of the box's output on one input. */
static void box_change(struct box_port *box, struct box_input *in)
{
	in->on = !in->on;
	if (!box->sample_ns)
		box_latch(box);
}

/* One sample of a sampling port: the lines reported as they are now, a change since the last
 * sample counted once, while the port is open. */
static void box_sample(struct box_port *box)
{
	box_latch(box);
	box_read_status(box, box->open);
}

static void box_set_input(struct box_port *box, struct box_input *in,
			  const struct box_setting *set, ktime_t at)
{
	bool on = set->kind == BOX_ON;

	in->set = *set;
	if (in->on != on)
		box_change(box, in);
	in->start = at;
	in->edges = 0;
	in->next = set->kind == BOX_WAVE ? box_edge_time(in, 1) : KTIME_MAX;
}

static void box_enter_step(struct box_port *box, unsigned int step, ktime_t at)
{
	const struct box_step *s = &box->steps[step];

	box->step = step;
	box_set_input(box, &box->dsr, &s->dsr, at);
	box_set_input(box, &box->cts, &s->cts, at);
	box->step_end = step + 1 < box->nsteps ? ktime_add_ns(at, s->ns) : KTIME_MAX;
}

static ktime_t box_next_event(const struct box_port *box)
{
	return min(min3(box->dsr.next, box->cts.next, box->step_end), box->sample_next);
}

/* Takes every event that is due, earliest first; port->lock held. */
static void box_run_due(struct box_port *box, ktime_t now)
{
	for (;;) {
		ktime_t due = box_next_event(box);
		struct box_input *in;

		if (due > now)
			return;
		if (due == box->step_end) {
			box_enter_step(box, box->step + 1, due);
			continue;
		}
		if (due == box->sample_next) {
			box_sample(box);
			box->sample_next = ktime_add_ns(due, box->sample_ns);
			continue;
		}
		in = due == box->dsr.next ? &box->dsr : &box->cts;
		box->late_max = max(box->late_max, ktime_to_ns(ktime_sub(now, due)));
		box_change(box, in);
		in->edges++;
		in->next = box_edge_time(in, in->edges + 1);
	}
}

static enum hrtimer_restart box_tick(struct hrtimer *timer)
{
	struct box_port *box = container_of(timer, struct box_port, timer);
	unsigned long flags;
	ktime_t next;

	spin_lock_irqsave(&box->port.lock, flags);
	box_run_due(box, ktime_get());
	/* The edges of this tick are served at once: those of a late tick merge, per line. */
	box_interrupt(box);
	next = box_next_event(box);
	spin_unlock_irqrestore(&box->port.lock, flags);
	if (next == KTIME_MAX)
		return HRTIMER_NORESTART;
	hrtimer_set_expires(timer, next);
	return HRTIMER_RESTART;
}

/* Starts the stopped timer for the next event; box->change held. */
static void box_arm(struct box_port *box)
{
	unsigned long flags;
	ktime_t next;

	spin_lock_irqsave(&box->port.lock, flags);
	box_interrupt(box);
	next = box_next_event(box);
	spin_unlock_irqrestore(&box->port.lock, flags);
	if (next != KTIME_MAX)
		hrtimer_start(&box->timer, next, HRTIMER_MODE_ABS);
}

/* Replaces the script with steps[0..n-1], the first one starting now; box->change held. */
static void box_start(struct box_port *box, const struct box_step *steps, unsigned int n)
{
	unsigned long flags;

	lockdep_assert_held(&box->change);
	hrtimer_cancel(&box->timer);
	spin_lock_irqsave(&box->port.lock, flags);
	memcpy(box->steps, steps, n * sizeof(*steps));
	box->nsteps = n;
	box_enter_step(box, 0, ktime_get());
	spin_unlock_irqrestore(&box->port.lock, flags);
	box_arm(box);
}

/* An 8250 (0) or a port that samples its inputs every 'us' microseconds from now. */
static void box_set_sampling(struct box_port *box, u64 us)
{
	unsigned long flags;

	mutex_lock(&box->change);
	hrtimer_cancel(&box->timer);
	spin_lock_irqsave(&box->port.lock, flags);
	box->sample_ns = us * NSEC_PER_USEC;
	box->sample_next = us ? ktime_add_ns(ktime_get(), box->sample_ns) : KTIME_MAX;
	box_latch(box);
	box->delta = 0;
	spin_unlock_irqrestore(&box->port.lock, flags);
	box_arm(box);
	mutex_unlock(&box->change);
}

/* A decimal number with up to 'decimals' places, scaled by 10^decimals. */
static int box_parse_fixed(const char **s, unsigned int decimals, u64 limit, u64 *value)
{
	const char *p = *s;
	unsigned int places = 0;
	bool point = false;
	u64 v = 0;

	if (!isdigit(*p))
		return -EINVAL;
	for (; isdigit(*p) || (*p == '.' && !point); p++) {
		if (*p == '.') {
			point = true;
			continue;
		}
		if (point && ++places > decimals)
			return -EINVAL;
		v = v * 10 + (*p - '0');
		if (v > limit)
			return -ERANGE;
	}
	for (; places < decimals; places++)
		v *= 10;
	if (v > limit)
		return -ERANGE;
	*value = v;
	*s = p;
	return 0;
}

static int box_parse_setting(const char **s, struct box_setting *set)
{
	int err;

	if (!strncmp(*s, "on", 2) || !strncmp(*s, "off", 3)) {
		set->kind = (*s)[1] == 'n' ? BOX_ON : BOX_OFF;
		*s += set->kind == BOX_ON ? 2 : 3;
		return 0;
	}
	err = box_parse_fixed(s, 3, BOX_MAX_MHZ, &set->mhz);
	if (err)
		return err;
	set->kind = set->mhz ? BOX_WAVE : BOX_OFF;
	return 0;
}

static int box_parse_step(const char **s, struct box_step *step, bool *timed)
{
	u64 ms;
	int err;

	err = box_parse_setting(s, &step->dsr);
	if (err || *(*s)++ != ':')
		return err ?: -EINVAL;
	err = box_parse_setting(s, &step->cts);
	if (err)
		return err;
	*timed = **s == ':';
	step->ns = 0;
	if (!*timed)
		return 0;
	(*s)++;
	err = box_parse_fixed(s, 3, 24ULL * 3600 * 1000, &ms);
	step->ns = ms * NSEC_PER_MSEC;
	return err;
}

static struct box_port *to_box(struct uart_port *port)
{
	return container_of(port, struct box_port, port);
}

/* The serial core gives each port's tty device its tty_port as driver data. */
static struct box_port *box_of(struct device *dev)
{
	struct tty_port *tport = dev_get_drvdata(dev);

	return to_box(container_of(tport, struct uart_state, port)->uart_port);
}

static ssize_t script_store(struct device *dev, struct device_attribute *attr,
			    const char *buf, size_t count)
{
	struct box_step *steps;
	const char *s = skip_spaces(buf);
	unsigned int n = 0;
	bool timed = true;
	int err = 0;

	steps = kcalloc(BOX_MAX_STEPS, sizeof(*steps), GFP_KERNEL);
	if (!steps)
		return -ENOMEM;
	while (*s && !err) {
		if (n == BOX_MAX_STEPS || !timed)
			err = -EINVAL; /* too many, or a step after the one that holds */
		else
			err = box_parse_step(&s, &steps[n++], &timed);
		if (!err && *s && !isspace(*s))
			err = -EINVAL;
		s = skip_spaces(s);
	}
	if (!err && !n)
		err = -EINVAL;
	if (!err) {
		struct box_port *box = box_of(dev);

		mutex_lock(&box->change);
		box_start(box, steps, n);
		mutex_unlock(&box->change);
	}
	kfree(steps);
	return err ?: count;
}

static ssize_t box_show_setting(struct box_port *box, char *buf, bool dsr)
{
	struct box_setting set;
	unsigned long flags;

	/* A script's steps change it from the timer, under the port's lock. */
	spin_lock_irqsave(&box->port.lock, flags);
	set = dsr ? box->dsr.set : box->cts.set;
	spin_unlock_irqrestore(&box->port.lock, flags);
	if (set.kind != BOX_WAVE)
		return sysfs_emit(buf, "%s\n", set.kind == BOX_ON ? "on" : "off");
	return sysfs_emit(buf, "%llu.%03llu\n", set.mhz / 1000, set.mhz % 1000);
}

/* One input set for good, the other as it is now. */
static ssize_t box_store_input(struct device *dev, const char *buf, size_t count, bool dsr)
{
	struct box_port *box = box_of(dev);
	const char *s = skip_spaces(buf);
	struct box_setting set;
	struct box_step step;
	unsigned long flags;
	int err;

	err = box_parse_setting(&s, &set);
	if (!err && *skip_spaces(s))
		err = -EINVAL;
	if (err)
		return err;
	/* The other input's setting is read and the new step started under the writers' lock,
	 * so that a concurrent write of the other input is not lost; the port's lock keeps a
	 * script's step from changing it while it is read. */
	mutex_lock(&box->change);
	spin_lock_irqsave(&box->port.lock, flags);
	step.dsr = dsr ? set : box->dsr.set;
	step.cts = dsr ? box->cts.set : set;
	spin_unlock_irqrestore(&box->port.lock, flags);
	step.ns = 0;
	box_start(box, &step, 1);
	mutex_unlock(&box->change);
	return count;
}

static ssize_t dsr_hz_show(struct device *dev, struct device_attribute *attr, char *buf)
{
	return box_show_setting(box_of(dev), buf, true);
}

static ssize_t dsr_hz_store(struct device *dev, struct device_attribute *attr,
			    const char *buf, size_t count)
{
	return box_store_input(dev, buf, count, true);
}

static ssize_t cts_hz_show(struct device *dev, struct device_attribute *attr, char *buf)
{
	return box_show_setting(box_of(dev), buf, false);
}

static ssize_t cts_hz_store(struct device *dev, struct device_attribute *attr,
			    const char *buf, size_t count)
{
	return box_store_input(dev, buf, count, false);
}

static ssize_t step_show(struct device *dev, struct device_attribute *attr, char *buf)
{
	return sysfs_emit(buf, "%u\n", READ_ONCE(box_of(dev)->step));
}

static ssize_t late_us_show(struct device *dev, struct device_attribute *attr, char *buf)
{
	return sysfs_emit(buf, "%lld\n", div_s64(READ_ONCE(box_of(dev)->late_max), NSEC_PER_USEC));
}

static ssize_t late_us_store(struct device *dev, struct device_attribute *attr,
			     const char *buf, size_t count)
{
	if (!sysfs_streq(buf, "0"))
		return -EINVAL;
	WRITE_ONCE(box_of(dev)->late_max, 0);
	return count;
}

static ssize_t sample_us_show(struct device *dev, struct device_attribute *attr, char *buf)
{
	return sysfs_emit(buf, "%llu\n",
			  div_u64(READ_ONCE(box_of(dev)->sample_ns), NSEC_PER_USEC));
}

static ssize_t sample_us_store(struct device *dev, struct device_attribute *attr,
			       const char *buf, size_t count)
{
	const char *s = skip_spaces(buf);
	u64 us;
	int err;

	err = box_parse_fixed(&s, 0, BOX_MAX_SAMPLE_US, &us);
	if (!err && *skip_spaces(s))
		err = -EINVAL;
	if (err)
		return err;
	box_set_sampling(box_of(dev), us);
	return count;
}

static DEVICE_ATTR_RW(dsr_hz);
static DEVICE_ATTR_RW(cts_hz);
static DEVICE_ATTR_WO(script);
static DEVICE_ATTR_RO(step);
static DEVICE_ATTR_RW(late_us);
static DEVICE_ATTR_RW(sample_us);

static struct attribute *box_attrs[] = {
	&dev_attr_dsr_hz.attr,
	&dev_attr_cts_hz.attr,
	&dev_attr_script.attr,
	&dev_attr_step.attr,
	&dev_attr_late_us.attr,
	&dev_attr_sample_us.attr,
	NULL,
};

static struct attribute_group box_attr_group = {
	.attrs = box_attrs,
};

static unsigned int box_tx_empty(struct uart_port *port)
{
	return TIOCSER_TEMT;
}

/* port->lock held. OUT1 goes nowhere; DTR and RTS reach the inputs in loop-back. */
static void box_set_mctrl(struct uart_port *port, unsigned int mctrl)
{
	struct box_port *box = to_box(port);

	box->mctrl = mctrl;
	if (!box->sample_ns)
		box_latch(box);
	box_interrupt(box);
}

/* port->lock held. An 8250 reads its status register, which counts what it latched; a
 * sampling port gives its last sample. DCD and RI are not wired: an open input reads off. */
static unsigned int box_get_mctrl(struct uart_port *port)
{
	struct box_port *box = to_box(port);

	if (!box->sample_ns)
		box_read_status(box, box->ms_enabled);
	return box->msr;
}

static void box_stop_tx(struct uart_port *port)
{
}

/* The bytes leave into the void at once. */
static void box_start_tx(struct uart_port *port)
{
	struct circ_buf *xmit = &port->state->xmit;

	port->icount.tx += uart_circ_chars_pending(xmit);
	xmit->tail = xmit->head;
	uart_write_wakeup(port);
}

static void box_stop_rx(struct uart_port *port)
{
}

/* port->lock held. */
static void box_enable_ms(struct uart_port *port)
{
	struct box_port *box = to_box(port);

	box->ms_enabled = true;
	box_interrupt(box);
}

static void box_break_ctl(struct uart_port *port, int ctl)
{
}

/* As a PC's 8250: OUT2 raised, for it gates the interrupt, and the status read clear. */
static int box_startup(struct uart_port *port)
{
	struct box_port *box = to_box(port);
	unsigned long flags;

	spin_lock_irqsave(&port->lock, flags);
	box->open = true;
	port->mctrl |= TIOCM_OUT2;
	box_set_mctrl(port, port->mctrl);
	box->delta = 0;
	spin_unlock_irqrestore(&port->lock, flags);
	return 0;
}

static void box_shutdown(struct uart_port *port)
{
	struct box_port *box = to_box(port);
	unsigned long flags;

	spin_lock_irqsave(&port->lock, flags);
	box->open = false;
	box->ms_enabled = false;
	port->mctrl &= ~TIOCM_OUT2;
	box_set_mctrl(port, port->mctrl);
	spin_unlock_irqrestore(&port->lock, flags);
}

/* The modem status interrupt as the 8250 driver sets it: on without CLOCAL or with CRTSCTS. */
static void box_set_termios(struct uart_port *port, struct ktermios *termios,
			    const struct ktermios *old)
{
	unsigned int baud = uart_get_baud_rate(port, termios, old, 0, port->uartclk / 16);
	unsigned long flags;

	if (tty_termios_baud_rate(termios))
		tty_termios_encode_baud_rate(termios, baud, baud);
	spin_lock_irqsave(&port->lock, flags);
	uart_update_timeout(port, termios->c_cflag, baud);
	to_box(port)->ms_enabled = UART_ENABLE_MS(port, termios->c_cflag);
	box_interrupt(to_box(port));
	spin_unlock_irqrestore(&port->lock, flags);
}

static const char *box_type(struct uart_port *port)
{
	return "sensorbox";
}

static const struct uart_ops box_ops = {
	.tx_empty = box_tx_empty,
	.set_mctrl = box_set_mctrl,
	.get_mctrl = box_get_mctrl,
	.stop_tx = box_stop_tx,
	.start_tx = box_start_tx,
	.stop_rx = box_stop_rx,
	.enable_ms = box_enable_ms,
	.break_ctl = box_break_ctl,
	.startup = box_startup,
	.shutdown = box_shutdown,
	.set_termios = box_set_termios,
	.type = box_type,
};

static struct uart_driver box_driver = {
	.owner = THIS_MODULE,
	.driver_name = "sensorbox",
	/* The 8250's own name and numbers, so that what allows ttyS allows these; the guest
	 * boots with the 8250 driver's own ports off (8250.nr_uarts=0). */
	.dev_name = "ttyS",
	.major = TTY_MAJOR,
	.minor = 64,
	.nr = BOX_PORTS,
};

static void box_remove(unsigned int n)
{
	while (n--) {
		uart_remove_one_port(&box_driver, &box_ports[n].port);
		hrtimer_cancel(&box_ports[n].timer);
	}
}

static int __init box_init(void)
{
	unsigned int i;
	int err;

	err = uart_register_driver(&box_driver);
	if (err)
		return err;
	for (i = 0; i < BOX_PORTS; i++) {
		struct box_port *box = &box_ports[i];

		mutex_init(&box->change);
		hrtimer_init(&box->timer, CLOCK_MONOTONIC, HRTIMER_MODE_ABS);
		box->timer.function = box_tick;
		box->nsteps = 1; /* both inputs off */
		box->dsr.next = box->cts.next = box->step_end = box->sample_next = KTIME_MAX;
		box->port.line = i;
		box->port.ops = &box_ops;
		box->port.type = PORT_16550A;
		box->port.iotype = UPIO_MEM;
		box->port.uartclk = 1843200;
		box->port.fifosize = 1;
		box->port.attr_group = &box_attr_group;
		err = uart_add_one_port(&box_driver, &box->port);
		if (err) {
			box_remove(i);
			uart_unregister_driver(&box_driver);
			return err;
		}
	}
	return 0;
}

static void __exit box_exit(void)
{
	box_remove(BOX_PORTS);
	uart_unregister_driver(&box_driver);
}

module_init(box_init);
module_exit(box_exit);

MODULE_DESCRIPTION("Serial ports with a sensor box's square waves on DSR and CTS, for tests");
MODULE_LICENSE("Dual MIT/GPL");
