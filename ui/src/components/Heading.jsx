export default function Heading({ title, subtitle }) {
  return (
    <div className="min-w-0">
      <h1 className="text-3xl font-bold text-slate-900 dark:text-white">{title}</h1>
      <p className="mt-2 text-slate-600 dark:text-slate-400">{subtitle}</p>
    </div>
  );
}
